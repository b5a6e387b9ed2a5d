#include "cipher/gost/Gost.h"
#include "VectorFile.h"
#include "cipher/BlockCipher.h"
#include "cipher/gost/GostTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using Driver::Gost;
using TestSupport::loadVectors;
using TestSupport::toHex;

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

TEST(Gost, KnownAnswersInEveryMode) {
    for (auto m : modes) {
        auto vectors = loadVectors("gost.vec", m.section);
        ASSERT_FALSE(vectors.empty()) << m.section;
        for (auto& v : vectors) {
            auto gost = keyedGost(m.mode, v.bytes("Key"));
            auto in = v.bytes("In"), expected = v.bytes("Out");
            std::vector<uint8_t> out(in.size());
            ASSERT_TRUE(gost->encrypt(in.data(), out.data(), out.size()));
            EXPECT_EQ(toHex(out), toHex(expected)) << v.where();
            ASSERT_TRUE(gost->decrypt(out.data(), out.data(), out.size())); // in place
            EXPECT_EQ(out, in) << v.where();
        }
    }
}

TEST(Gost, FieldsPerMode) {
    struct {
        Gost::Mode mode;
        uint32_t id, unit;
        bool whole;
    } cases[] = {{Gost::Mode::Simple, 2, 8, true},
                 {Gost::Mode::Gamma, 3, 16, false},
                 {Gost::Mode::GammaBackLink, 4, 16, false}};
    for (auto c : cases) {
        Gost gost(c.mode);
        EXPECT_EQ(gost.cipherId, c.id);
        EXPECT_EQ(gost.blockSize(), c.unit);
        EXPECT_EQ(gost.wholeBuffer, c.whole);
        EXPECT_EQ(gost.keyLength, 32u);
    }
}

TEST(Gost, RefusesUnkeyedUseAndPartialBlocks) {
    uint8_t data[24] = {1, 2, 3};
    const std::vector<uint8_t> before(data, data + 24);
    for (auto m : modes) {
        Gost unkeyed(m.mode);
        EXPECT_FALSE(unkeyed.encrypt(data, data, 16));
        auto gost = keyedGost(m.mode, std::vector<uint8_t>(32, 7));
        EXPECT_FALSE(gost->encrypt(data, data, 12));
        EXPECT_FALSE(gost->decrypt(data, data, 20));
        EXPECT_EQ(std::vector<uint8_t>(data, data + 24), before) << m.section;
    }
}

TEST(Gost, RandomBuffersRoundTripAndInPlaceMatchesCopy) {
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

TEST(Gost, KeyBytesBeyondThirtyTwoAreIgnored) {
    std::vector<uint8_t> k56(56, 0x11), other = k56;
    other[40] ^= 0xFF;
    auto a = keyedGost(Gost::Mode::Simple, k56), b = keyedGost(Gost::Mode::Simple, other);
    uint8_t x[8] = {}, y[8] = {};
    a->encrypt(x, x, 8);
    b->encrypt(y, y, 8);
    EXPECT_EQ(toHex(x, 8), toHex(y, 8));
}

// The round keys and the first gamma blocks are key material: gone with the object, in
// every mode.
TEST(Gost, DestructionWipesTheSchedules) {
    std::mt19937 rng(31);
    for (const ModeCase& m : modes) {
        SCOPED_TRACE(m.section);
        alignas(16) uint8_t storage[sizeof(Gost)] = {};
        auto nonZero = [&] {
            return std::count_if(storage, storage + sizeof(storage),
                                 [](uint8_t b) { return b != 0; });
        };
        std::vector<uint8_t> key(32);
        for (auto& b : key)
            b = uint8_t(rng() | 1);
        Gost* gost = ::new (storage) Gost(m.mode);
        ASSERT_TRUE(gost->setKey(key.data(), 32));
        ASSERT_GT(nonZero(), 200);
        gost->~Gost();
        // What may remain: the vtable pointer and the small fields.
        EXPECT_LE(nonZero(), 24);
    }
}
