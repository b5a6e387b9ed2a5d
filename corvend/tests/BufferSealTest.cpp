// encryptBuffer/decryptBuffer and checksum through the drive-control object.
#include "Checksum.h"
#include "TestSupport.h"

#include "drivecontrol/Corvend.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using PelkDrive::IPelkDriveControl;

// The i>>8 term breaks the 256-byte cycle. With seed 1, byte 0 is 1 and byte 256 is 2, since
// 256*131 is a multiple of 256.
Bytes pattern(size_t length, uint8_t seed = 1) {
    Bytes data(length);
    for (size_t i = 0; i < length; ++i)
        data[i] = static_cast<uint8_t>(seed + i * 131 + (i >> 8));
    return data;
}

// Every test in this fixture goes through the process-wide drive-control object.
class BufferSeal : public CorvendTest::FastDerivation {
protected:
    IPelkDriveControl& control = *getPelkDriveControl();

    // data is taken by value, sealed in place and returned, so the caller's bytes stay unchanged.
    Bytes encrypted(Bytes data, const char* password) {
        EXPECT_TRUE(control.encryptBuffer(data.data(), data.data(),
                                          static_cast<uint32_t>(data.size()), password));
        return data;
    }
};

class BufferSealLengths : public BufferSeal, public ::testing::WithParamInterface<size_t> {};

// Sealing into another buffer must match sealing in place, and decrypting must restore the plain
// bytes exactly.
TEST_P(BufferSealLengths, RoundTripsInPlaceAndIntoAnotherBuffer) {
    const size_t length = GetParam();
    const Bytes plain = pattern(length);
    Bytes inPlace = plain;
    ASSERT_TRUE(control.encryptBuffer(inPlace.data(), inPlace.data(), static_cast<uint32_t>(length),
                                      "secret"));
    EXPECT_NE(inPlace, plain);

    Bytes separate(length, 0);
    ASSERT_TRUE(control.encryptBuffer(plain.data(), separate.data(), static_cast<uint32_t>(length),
                                      "secret"));
    EXPECT_EQ(separate, inPlace) << "deterministic, whatever the destination";

    ASSERT_TRUE(control.decryptBuffer(inPlace.data(), inPlace.data(), static_cast<uint32_t>(length),
                                      "secret"));
    EXPECT_EQ(inPlace, plain);
}

// Every output byte depends on every input byte: for each sampled input position, each output
// byte changes for at least one of a few different values there (a single change leaves a
// given byte equal with probability 1/256, as for any random permutation).
TEST_P(BufferSealLengths, EveryOutputByteDependsOnEveryInputByte) {
    const size_t length = GetParam();
    const Bytes plain = pattern(length);
    const Bytes base = encrypted(plain, "secret");
    // For length 8 this gives positions 0, 3, 4 and 7, plus 1 to 7 in steps of 1. For 88 the step
    // is 12, which adds 1, 13, 25 and so on up to 85.
    std::vector<size_t> positions = {0, length / 2 - 1, length / 2, length - 1};
    for (size_t p = 1; p < length; p += std::max<size_t>(1, length / 7))
        positions.push_back(p);

    for (const size_t position : positions) {
        std::vector<bool> changed(length, false);
        // Only the 0x01 flip is counted here: one flip of a random-looking output should leave
        // about length/256 bytes unchanged.
        size_t unchangedBySingleFlip = 0;
        for (const uint8_t flip : {0x01, 0x80, 0x5A, 0xFF}) {
            Bytes modified = plain;
            modified[position] ^= flip;
            const Bytes out = encrypted(modified, "secret");
            for (size_t j = 0; j < length; ++j) {
                if (out[j] != base[j])
                    changed[j] = true;
                else if (flip == 0x01)
                    ++unchangedBySingleFlip;
            }
        }
        for (size_t j = 0; j < length; ++j)
            EXPECT_TRUE(changed[j]) << "output " << j << " ignores input " << position;
        // The bound length/32 + 2 allows generous slack; it is 4 for 88 bytes and 130 for 4096.
        EXPECT_LE(unchangedBySingleFlip, length / 32 + 2) << "input " << position;
    }
}

TEST_P(BufferSealLengths, DecryptingAChangedCiphertextScramblesEverything) {
    const size_t length = GetParam();
    const Bytes plain = pattern(length);
    Bytes cipher = encrypted(plain, "secret");
    // Only the last byte's low bit is changed, so this tests whether a change at the end spreads
    // back to the first bytes.
    cipher[length - 1] ^= 1;
    ASSERT_TRUE(control.decryptBuffer(cipher.data(), cipher.data(), static_cast<uint32_t>(length),
                                      "secret"));
    size_t same = 0;
    for (size_t i = 0; i < length; ++i)
        same += cipher[i] == plain[i];
    EXPECT_LE(same, length / 32 + 2);
}

// Every length here is a multiple of 8; the refused lengths below are not, apart from 0.
INSTANTIATE_TEST_SUITE_P(Lengths, BufferSealLengths, ::testing::Values(8, 16, 88, 512, 4096),
                         [](const auto& info) { return std::to_string(info.param); });

TEST_F(BufferSeal, DifferentPasswordsGiveUnrelatedOutputs) {
    const Bytes plain = pattern(88);
    const Bytes a = encrypted(plain, "secret");
    const Bytes b = encrypted(plain, "secreT");
    const Bytes empty = encrypted(plain, "");
    size_t same = 0;
    for (size_t i = 0; i < a.size(); ++i)
        same += a[i] == b[i];
    // By chance about 88/256 bytes would match, so more than 4 equal bytes would suggest the two
    // passwords are related.
    EXPECT_LE(same, 4u);
    EXPECT_NE(a, empty);

    Bytes wrong = a;
    ASSERT_TRUE(control.decryptBuffer(wrong.data(), wrong.data(), 88, "secreT"));
    EXPECT_NE(wrong, plain);
}

TEST_F(BufferSeal, APrefixIsNotEncryptedLikeTheWhole) {
    // The length is part of the key schedule: the first 8 bytes of an 88-byte seal say
    // nothing about the 8-byte seal of the same bytes.
    const Bytes plain = pattern(88);
    const Bytes whole = encrypted(plain, "secret");
    // Only the first 8 bytes are compared, because the prefix's seal is exactly that long.
    const Bytes prefix = encrypted(Bytes(plain.begin(), plain.begin() + 8), "secret");
    EXPECT_FALSE(std::equal(prefix.begin(), prefix.end(), whole.begin()));
}

TEST_F(BufferSeal, LengthsThatAreNotWholeUnitsAreRefusedAndTheDestinationIsUntouched) {
    // Each length is tried once into a destination filled with 0xEE, which must still be all 0xEE
    // afterwards.
    for (const uint32_t length : {0u, 1u, 4u, 12u, 87u, 513u}) {
        Bytes source = pattern(600);
        Bytes destination(600, 0xEE);
        EXPECT_FALSE(control.encryptBuffer(source.data(), destination.data(), length, "x"));
        EXPECT_EQ(getLastError(), PelkDrive::ErrorBadBufferLength) << length;
        EXPECT_FALSE(control.decryptBuffer(source.data(), destination.data(), length, "x"));
        EXPECT_EQ(destination, Bytes(600, 0xEE)) << length;
    }
    // A null source with a valid length is reported as an invalid parameter, not as a length
    // error.
    EXPECT_FALSE(control.encryptBuffer(nullptr, nullptr, 8, "x"));
    EXPECT_EQ(getLastError(), PelkDrive::ErrorInvalidParameter);
}

TEST_F(BufferSeal, FiveSlotsWithOnePasswordDeriveTheKeyOnce) {
    // Ten decrypts of five 88-byte slots with one password must cost one derivation in total, the
    // rest coming from the cache.
    Bytes slots = pattern(5 * 88);
    const uint64_t before = Corvend::sealKeyDerivationCount();
    for (int round = 0; round < 2; ++round) {
        for (int slot = 0; slot < 5; ++slot)
            ASSERT_TRUE(control.decryptBuffer(slots.data() + slot * 88, slots.data() + slot * 88,
                                              88, "one password"));
    }
    EXPECT_EQ(Corvend::sealKeyDerivationCount() - before, 1u);
}

TEST(Checksum, IsCrc32AndSeesEveryFlippedBit) {
    // A fixed digest for the nine digits ties crc32 to the standard CRC-32.
    EXPECT_EQ(Corvend::crc32("123456789", 9), 0xCBF43926u);
    IPelkDriveControl& control = *getPelkDriveControl();
    Bytes slot = pattern(84);
    const uint32_t good = control.checksum(slot.data(), 84);
    EXPECT_EQ(good, Corvend::crc32(slot.data(), 84));
    // Each of the 672 bits is flipped, checked and flipped back, so every check starts from the
    // original slot.
    for (size_t bit = 0; bit < 84 * 8; ++bit) {
        slot[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        EXPECT_NE(control.checksum(slot.data(), 84), good) << "bit " << bit;
        slot[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    }
}

TEST(HashPassword, IsSha256OfTheGivenBytes) {
    uint8_t digest[32];
    // Only the three bytes given are hashed; there is no terminator and no salt.
    getPelkDriveControl()->hashPassword("abc", 3, digest);
    const uint8_t expected[32] = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                                  0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                                  0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
    EXPECT_TRUE(std::equal(digest, digest + 32, expected));
}

} // namespace
