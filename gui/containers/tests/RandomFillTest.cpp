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

// AES-256 of successive big-endian 128-bit counters from the seed's last 16 bytes, block by
// block through the plain one-block call.
std::vector<uint8_t> referenceStream(const uint8_t* seed, size_t length) {
    std::vector<uint8_t> expected(length);
    auto cipher = Driver::createCipher(CipherIds::Aes256);
    EXPECT_TRUE(cipher && cipher->setKey(seed, 32));
    uint8_t counter[16];
    std::memcpy(counter, seed + 32, 16);
    for (size_t at = 0; at < length; at += 16) {
        uint8_t block[16];
        std::memcpy(block, counter, 16);
        EXPECT_TRUE(cipher->encrypt(block, block, 16));
        std::memcpy(expected.data() + at, block, std::min<size_t>(16, length - at));
        for (int i = 15; i >= 0 && ++counter[i] == 0; --i) {
        }
    }
    return expected;
}

// The stream is the cipher's counter-mode keystream whatever the pieces it is asked in: small
// ones served from a made block, large ones made straight in the caller's buffer, and mixes
// of both, also where the counter carries from its low into its high 64 bits.
TEST(RandomFill, IsTheCiphersCounterModeKeystreamInPiecesOfAnySize) {
    struct Counter {
        const char* name;
        uint8_t lastBytes[9]; // bytes 39..47 of the seed
    };
    const Counter counters[] = {
        {"carry within the last byte", {7, 7, 7, 7, 7, 7, 7, 7, 0xFE}},
        // 2^64 - 4100 blocks in the low half: it wraps 65,600 bytes in, inside a large piece.
        {"carry into the high half", {7, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0xFC}},
    };
    constexpr size_t Length = 300000;
    const std::vector<std::vector<size_t>> patterns = {
        {1},
        {15},
        {4096},
        {65536},
        {Length},
        {65537},
        {7, 131072},
        {16, 65536, 65536 + 9, 100},
        {65535, 1, 65536 * 3},
    };
    for (const Counter& counter : counters) {
        uint8_t seed[48];
        for (size_t i = 0; i < sizeof seed; ++i)
            seed[i] = static_cast<uint8_t>(i * 7 + 3);
        std::memcpy(seed + 39, counter.lastBytes, sizeof counter.lastBytes);
        const std::vector<uint8_t> expected = referenceStream(seed, Length);
        for (const std::vector<size_t>& pattern : patterns) {
            PelkContainers::CRandomFill fill;
            ASSERT_TRUE(fill.seedWith(seed));
            std::vector<uint8_t> got(Length);
            // The pattern's sizes in turn, the last one repeated to the end.
            for (size_t at = 0, turn = 0; at < Length; ++turn) {
                const size_t piece =
                    std::min(pattern[std::min(turn, pattern.size() - 1)], Length - at);
                ASSERT_TRUE(fill.fill(got.data() + at, piece));
                at += piece;
            }
            EXPECT_TRUE(got == expected)
                << counter.name << ", pieces " << ::testing::PrintToString(pattern);
        }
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
