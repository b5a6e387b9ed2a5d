// Helpers for the Corvend tests: the temporary directory and a fast key derivation.
#pragma once

#include "SealKey.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace CorvendTest {

using TempDir = TestSupport::TempDir;

// A low iteration count for the whole test: the real count is checked once on its own.
class FastDerivation : public ::testing::Test {
protected:
    static constexpr uint32_t TestIterations = 64;
    void SetUp() override {
        Corvend::setSealKeyIterationsForTesting(TestIterations);
        Corvend::clearSealKeyCache();
    }
    void TearDown() override {
        Corvend::clearSealKeyCache();
        Corvend::setSealKeyIterationsForTesting(0);
    }
};

} // namespace CorvendTest
