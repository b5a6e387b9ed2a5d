// Helpers for the Corvend tests: a temporary directory and a fast key derivation.
#pragma once

#include "SealKey.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace CorvendTest {

class TempDir final {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvend-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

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
