// The fill data is exactly the shared generator's sequence, however it is computed.
#include "RandomFill.h"
#include "ContainerKey.h"

#include "shared/PelkRandom.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(RandomFill, EqualsOneRandPerByteAndLeavesTheGeneratorWhereThoseCallsWould) {
    for (const size_t length : {0u, 1u, 7u, 8u, 9u, 1000u, 1048576u}) {
        PelkUtilities::srand(12345);
        std::vector<uint8_t> expected(length);
        for (uint8_t& b : expected)
            b = static_cast<uint8_t>(PelkUtilities::rand() % 256);
        const int nextExpected = PelkUtilities::rand();

        PelkUtilities::srand(12345);
        std::vector<uint8_t> filled(length);
        PelkContainers::fillRandom(filled.data(), filled.size());
        EXPECT_EQ(filled, expected) << length;
        EXPECT_EQ(PelkUtilities::rand(), nextExpected) << length;
    }
}

TEST(ContainerKey, ComesFromTheSystemRandomSource) {
    PelkContainers::tContainerKey a{}, b{};
    PelkUtilities::srand(1);
    ASSERT_TRUE(PelkContainers::generateContainerKey(a));
    PelkUtilities::srand(1);
    ASSERT_TRUE(PelkContainers::generateContainerKey(b));
    EXPECT_NE(a, b) << "independent of the fill generator's seed";
    EXPECT_NE(a, PelkContainers::tContainerKey{});
}

} // namespace
