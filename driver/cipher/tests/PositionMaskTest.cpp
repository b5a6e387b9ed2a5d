/*
 * Checks positionMask and positionMaskInto against a bytewise reference in which each byte is
 * XORed with the two low bytes of its absolute position. The tests cover fixed single-byte
 * answers, many positions and lengths (including that the Into form writes exactly length bytes),
 * and that the mask undoes itself and repeats every 64 KiB.
 */
#include "cipher/BlockCipher.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using Driver::positionMask;

namespace {

// E.g. at position 0x1234, the byte is XORed with 0x34 ^ 0x12 = 0x26; any higher position bits are
// ignored.
void referenceMask(uint8_t* data, uint64_t position, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        uint64_t q = position + i;
        data[i] ^= (q & 0xFF) ^ ((q >> 8) & 0xFF);
    }
}

} // namespace

TEST(PositionMask, KnownBytes) {
    struct Case {
        uint64_t position;
        uint8_t expected;
    } cases[] = {
        {0x1234, 0x26}, {0x11234, 0x26}, // only the two low bytes of the position count
        {0, 0x00},      {0xFFFF, 0x00},  {0x0100, 0x01}, {0xFFFFFFFFFFFFFF00ull, 0xFF},
    };
    // Each case masks a single zero byte, so the result is the mask itself; e.g. 0x0100 gives 0x00
    // ^ 0x01 = 0x01.
    for (auto c : cases) {
        uint8_t b = 0;
        positionMask(&b, c.position, 1);
        EXPECT_EQ(b, c.expected) << std::hex << c.position;
    }
}

TEST(PositionMask, MatchesBytewiseDefinitionForEveryAlignmentAndLength) {
    std::mt19937_64 rng(7);
    std::vector<uint8_t> buffer(5000), expected;
    for (auto& b : buffer)
        b = uint8_t(rng());
    for (uint64_t position : {0ull, 1ull, 255ull, 256ull, 0xFFF7ull, 0x1FFFFull, 0x123456789ull}) {
        for (size_t length : {0u, 1u, 7u, 255u, 256u, 257u, 511u, 512u, 4096u, 4999u}) {
            auto data = buffer;
            expected = buffer;
            positionMask(data.data(), position, length);
            referenceMask(expected.data(), position, length);
            ASSERT_EQ(data, expected) << "position " << position << " length " << length;
            // Into another buffer: the same bytes there and nothing past them.
            std::vector<uint8_t> into(length + 1, 0xEE);
            // The byte past length is preset to 0xEE and must stay untouched.
            Driver::positionMaskInto(buffer.data(), into.data(), position, length);
            ASSERT_TRUE(std::equal(expected.begin(), expected.begin() + length, into.begin()))
                << "into, position " << position << " length " << length;
            ASSERT_EQ(into[length], 0xEE);
        }
    }
}

// XOR undoes itself, and only the two low position bytes count, so the pattern repeats every 65536
// bytes.
TEST(PositionMask, AppliedTwiceRestoresAndRepeatsEvery64KiB) {
    std::vector<uint8_t> zero(1 << 17, 0), data = zero;
    positionMask(data.data(), 4096, data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 65536, data.begin() + 65536));
    positionMask(data.data(), 4096, data.size());
    EXPECT_EQ(data, zero);
}
