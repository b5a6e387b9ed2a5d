// What only GOST does: its fixed substitution table, direct calls that run the gamma across
// many units, and the gamma restarting per 16-byte unit in the sector transform. The checks
// every cipher shares run over the cipher table (CipherTableTest.cpp).
#include "cipher/gost/Gost.h"
#include "cipher/BlockCipher.h"
#include "cipher/gost/GostTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using Driver::Gost;

namespace {

Driver::CipherPtr keyedGost(Gost::Mode mode, const std::vector<uint8_t>& key) {
    Driver::CipherPtr gost(new (std::nothrow) Gost(mode));
    EXPECT_TRUE(gost->setKey(key.data(), uint32_t(key.size())));
    return gost;
}

struct ModeCase {
    const char* section;
    Gost::Mode mode;
};
constexpr ModeCase modes[] = {
    {"Simple", Gost::Mode::Simple},
    {"Gamma", Gost::Mode::Gamma},
    {"GammaBackLink", Gost::Mode::GammaBackLink},
};

} // namespace

TEST(GostTable, MeetsItsFixedRules) {
    const uint8_t prefix[] = {0x2B, 0x39, 0x36, 0x79, 0x4D, 0x5F, 0x42, 0x35};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Driver::GostSubstitution[0][i], prefix[i]);
    for (int row = 0; row < 3; ++row)
        for (int b = 0; b < 256; ++b)
            EXPECT_LT(Driver::GostSubstitution[row][b], 128) << row << "," << b;
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(Driver::GostSubstitution[3][b], 0);
}

// One direct call over many 8-byte units (the gamma keeps running across them).
TEST(Gost, LongDirectCallsRoundTripAndInPlaceMatchesCopy) {
    std::mt19937 rng(11);
    for (auto m : modes) {
        for (int round = 0; round < 20; ++round) {
            std::vector<uint8_t> key(32), plain(8 * (1 + rng() % 70));
            for (auto& b : key)
                b = uint8_t(rng());
            for (auto& b : plain)
                b = uint8_t(rng());
            auto gost = keyedGost(m.mode, key);
            std::vector<uint8_t> copy(plain.size()), inPlace = plain;
            ASSERT_TRUE(gost->encrypt(plain.data(), copy.data(), plain.size()));
            ASSERT_TRUE(gost->encrypt(inPlace.data(), inPlace.data(), inPlace.size()));
            EXPECT_EQ(copy, inPlace);
            EXPECT_NE(copy, plain);
            ASSERT_TRUE(gost->decrypt(copy.data(), copy.data(), copy.size()));
            EXPECT_EQ(copy, plain) << m.section << " length " << plain.size();
        }
    }
}

TEST(Gost, GammaRestartsForEverySixteenByteUnit) {
    // The sector transform hands the gamma modes one 16-byte unit per call, so equal
    // plaintext units give equal ciphertext units before the position mask.
    std::vector<uint8_t> key(32, 0x5A);
    for (auto mode : {Gost::Mode::Gamma, Gost::Mode::GammaBackLink}) {
        auto gost = keyedGost(mode, key);
        std::vector<uint8_t> plain(64, 0xC3), stored(64);
        ASSERT_TRUE(Driver::sealSectors(*gost, plain.data(), stored.data(), 0, plain.size()));
        Driver::positionMask(stored.data(), 0, stored.size()); // undo the mask
        for (int unit = 1; unit < 4; ++unit)
            EXPECT_TRUE(
                std::equal(stored.begin(), stored.begin() + 16, stored.begin() + 16 * unit));
        // A longer direct call keeps its counters running past the first unit.
        std::vector<uint8_t> direct(64);
        ASSERT_TRUE(gost->encrypt(plain.data(), direct.data(), direct.size()));
        EXPECT_TRUE(std::equal(direct.begin(), direct.begin() + 16, stored.begin()));
        EXPECT_FALSE(std::equal(direct.begin() + 16, direct.begin() + 32, stored.begin() + 16));
    }
}
