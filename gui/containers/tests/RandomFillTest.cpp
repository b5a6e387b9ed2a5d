// Fill data of new containers, and their keys: both from the system's random source.
#include "RandomFill.h"
#include "ContainerKey.h"

#include "shared/PelkRandom.h"

#include <gtest/gtest.h>

#include "cipher/BlockCipher.h"
#include "shared/CipherIds.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

// The stream is AES-256 of successive big-endian counters, whatever the pieces it is asked in.
TEST(RandomFill, IsTheCiphersCounterModeKeystreamInPiecesOfAnySize) {
    uint8_t seed[48];
    for (size_t i = 0; i < sizeof seed; ++i)
        seed[i] = static_cast<uint8_t>(i * 7 + 3);
    seed[47] = 0xFE; // the counter carries into its next byte within the first blocks

    constexpr size_t Length = 200000;
    std::vector<uint8_t> expected(Length);
    auto cipher = Driver::createCipher(CipherIds::Aes256);
    ASSERT_TRUE(cipher && cipher->setKey(seed, 32));
    uint8_t counter[16];
    std::memcpy(counter, seed + 32, 16);
    for (size_t at = 0; at < Length; at += 16) {
        uint8_t block[16];
        std::memcpy(block, counter, 16);
        ASSERT_TRUE(cipher->encrypt(block, block, 16));
        std::memcpy(expected.data() + at, block, std::min<size_t>(16, Length - at));
        for (int i = 15; i >= 0 && ++counter[i] == 0; --i) {
        }
    }
    for (const size_t piece : {size_t(1), size_t(15), size_t(4096), size_t(65536), Length}) {
        PelkContainers::CRandomFill fill;
        ASSERT_TRUE(fill.seedWith(seed));
        std::vector<uint8_t> got(Length);
        for (size_t at = 0; at < Length; at += piece)
            ASSERT_TRUE(fill.fill(got.data() + at, std::min(piece, Length - at)));
        EXPECT_EQ(got, expected) << "pieces of " << piece;
    }
}

// Filled free space must not stand out: nothing of it repeats, every byte value comes about
// equally often, and two fills (two seeds from the random source) are unrelated.
TEST(RandomFill, HasNoShortPeriodAndEachFillIsItsOwn) {
    PelkContainers::CRandomFill unseeded;
    uint8_t byte = 0;
    EXPECT_FALSE(unseeded.fill(&byte, 1)) << "no stream before a seed";

    constexpr size_t Length = 32u << 20;
    std::vector<uint8_t> a(Length), b(4096);
    PelkContainers::CRandomFill first, second;
    ASSERT_TRUE(first.seed());
    ASSERT_TRUE(second.seed());
    ASSERT_TRUE(first.fill(a.data(), a.size()));
    ASSERT_TRUE(second.fill(b.data(), b.size()));
    EXPECT_NE(std::vector<uint8_t>(a.begin(), a.begin() + 4096), b);

    // A generator with a short period shows its start again further on.
    EXPECT_EQ(memmem(a.data() + 1, a.size() - 1, a.data(), 64), nullptr);
    std::unordered_set<std::string_view> blocks;
    for (size_t at = 0; at < (4u << 20); at += 16)
        EXPECT_TRUE(blocks.insert({reinterpret_cast<const char*>(a.data() + at), 16}).second)
            << "repeats at " << at;
    size_t counts[256] = {};
    for (uint8_t value : a)
        ++counts[value];
    const double expectedCount = double(Length) / 256;
    for (size_t value = 0; value < 256; ++value)
        EXPECT_NEAR(counts[value], expectedCount, expectedCount * 0.02) << value;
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
