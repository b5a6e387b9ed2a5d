// The cipher provider: published Blowfish answers in the provider's block byte order, the
// length rules and the whole-buffer calls.
#include "CryptoProvider.h"

#include "VectorFile.h"

#include <gtest/gtest.h>

#include <cstring>

using PelkUtilities::CCryptoBlowfish;

namespace {

TEST(CryptoProvider, ZeroKeyGivesThePublishedAnswerForTheZeroBlock) {
    // Published: key of zeros, clear 0000000000000000, cipher 4EF997456198DD78 as two
    // big-endian halves; the provider stores each half little-endian.
    CCryptoBlowfish provider;
    const uint8_t key[32] = {};
    // A 32-byte all-zero key is accepted.
    ASSERT_TRUE(provider.setKey(key, sizeof key));
    uint8_t block[8] = {};
    ASSERT_TRUE(PelkUtilities::encryptWithProvider(provider, block, block, sizeof block));
    const uint8_t expected[8] = {0x45, 0x97, 0xF9, 0x4E, 0x78, 0xDD, 0x98, 0x61};
    EXPECT_EQ(0, std::memcmp(block, expected, 8));
    // Fixed properties of this provider: cipher id 5, a 32-byte key length, whole-buffer calls and
    // 8-byte blocks.
    EXPECT_EQ(5u, provider.cipherId());
    EXPECT_EQ(32u, provider.keyLength());
    EXPECT_TRUE(provider.wholeBuffer());
    EXPECT_EQ(8, provider.blockSize());
}

// The driver's Blowfish vector file, already in this byte order: keys of 1 to 56 bytes.
TEST(CryptoProvider, PublishedVectorsOfEveryKeyLengthBothWays) {
    int checked = 0;
    // Each vector is checked both ways: the plaintext is encrypted into out, then out is decrypted
    // in place and compared with the plaintext.
    for (const char* section : {"EcbKeys", "KeyLengths", "LongKeys"}) {
        for (const TestSupport::Vector& v : TestSupport::loadVectors("blowfish.vec", section)) {
            SCOPED_TRACE(v.where());
            const auto key = v.bytes("Key");
            const auto plain = v.bytes("Plaintext");
            const auto cipher = v.bytes("Ciphertext");
            CCryptoBlowfish provider;
            // A fresh provider per vector, so no key schedule carries over from the previous key.
            ASSERT_TRUE(provider.setKey(key.data(), static_cast<uint32_t>(key.size())));
            std::vector<uint8_t> out(plain.size());
            ASSERT_TRUE(
                PelkUtilities::encryptWithProvider(provider, plain.data(), out.data(), out.size()));
            EXPECT_EQ(TestSupport::toHex(cipher), TestSupport::toHex(out));
            ASSERT_TRUE(
                PelkUtilities::decryptWithProvider(provider, out.data(), out.data(), out.size()));
            EXPECT_EQ(TestSupport::toHex(plain), TestSupport::toHex(out));
            ++checked;
        }
    }
    // Guards against the vector file or its sections loading as empty, which would let the loops
    // pass without checking anything.
    EXPECT_GT(checked, 30);
}

TEST(CryptoProvider, LengthsThatAreNotWholeBlocksAreRefusedUntouched) {
    CCryptoBlowfish provider;
    const uint8_t key[32] = {1, 2, 3};
    ASSERT_TRUE(provider.setKey(key, sizeof key));
    // None of 1, 7, 12 or 15 is a multiple of 8. out is prefilled with 0x22 so that any partial
    // write before the refusal would show.
    for (size_t length : {1u, 7u, 12u, 15u}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> in(length, 0x11), out(length, 0x22);
        EXPECT_FALSE(provider.encrypt(in.data(), out.data(), length));
        EXPECT_FALSE(PelkUtilities::encryptWithProvider(provider, in.data(), out.data(), length));
        EXPECT_FALSE(PelkUtilities::decryptWithProvider(provider, in.data(), out.data(), length));
        EXPECT_EQ(std::vector<uint8_t>(length, 0x22), out);
    }
}

TEST(CryptoProvider, BlocksAreEncryptedIndependentlyAndInPlace) {
    CCryptoBlowfish provider;
    // Only the first key byte is 9; the remaining 31 are zero.
    const uint8_t key[32] = {9};
    ASSERT_TRUE(provider.setKey(key, sizeof key));
    std::vector<uint8_t> data(16, 0xAB);
    const auto original = data;
    // The same pointer is passed for input and output, so in-place encryption over two blocks is
    // exercised.
    ASSERT_TRUE(PelkUtilities::encryptWithProvider(provider, data.data(), data.data(), 16));
    EXPECT_NE(original, data);
    // Both 8-byte blocks start as 0xAB, and with no chaining between blocks they encrypt to
    // identical ciphertext.
    EXPECT_EQ(0, std::memcmp(data.data(), data.data() + 8, 8)); // ECB: equal in, equal out
    ASSERT_TRUE(PelkUtilities::decryptWithProvider(provider, data.data(), data.data(), 16));
    EXPECT_EQ(original, data);
}

TEST(CryptoProvider, NoKeyNoEncryption) {
    CCryptoBlowfish unkeyed;
    uint8_t block[8] = {};
    EXPECT_FALSE(unkeyed.encrypt(block, block, 8));
    // A zero-length key is refused and the provider stays unkeyed, so the decrypt below fails as
    // well.
    EXPECT_FALSE(unkeyed.setKey(block, 0)); // an empty key has no schedule
    EXPECT_FALSE(unkeyed.decrypt(block, block, 8));
}

// A provider that takes one block per call: the companion calls go block by block and
// fail when any call fails.
class CByteXor final : public PelkUtilities::ICryptoProvider {
public:
    // The companion calls are expected to feed this provider one byte per call, which is what the
    // per-call length check in encrypt enforces.
    CByteXor() : ICryptoProvider(0, false, 1) {}
    int blockSize() override { return 0; } // 0 means 1
    bool setKey(const uint8_t*, uint32_t) override { return true; }
    // Every call is counted, including refused ones. A length other than 1 or an input byte equal
    // to refuse fails the call.
    bool encrypt(const uint8_t* in, uint8_t* out, size_t length) override {
        ++calls;
        if (length != 1 || *in == refuse)
            return false;
        *out = *in ^ 0x5A;
        return true;
    }
    bool decrypt(const uint8_t* in, uint8_t* out, size_t length) override {
        // XOR with 0x5A undoes itself, so decryption is the same operation.
        return encrypt(in, out, length);
    }
    int calls = 0;
    // The default of 0xFF never matches the data 1, 2, 3, so the first run is not refused.
    uint8_t refuse = 0xFF;
};

TEST(CryptoProvider, ProvidersWithoutWholeBuffersAreCalledPerBlock) {
    CByteXor provider;
    std::vector<uint8_t> data = {1, 2, 3};
    EXPECT_TRUE(PelkUtilities::encryptWithProvider(provider, data.data(), data.data(), 3));
    EXPECT_EQ(3, provider.calls);
    // 1 ^ 0x5A = 0x5B, 2 ^ 0x5A = 0x58, 3 ^ 0x5A = 0x59.
    EXPECT_EQ((std::vector<uint8_t>{0x5B, 0x58, 0x59}), data);
    // 0x58 is now the second byte of data, so decryption fails on the second call and the whole
    // companion call returns false.
    provider.refuse = 0x58;
    EXPECT_FALSE(PelkUtilities::decryptWithProvider(provider, data.data(), data.data(), 3));
}

} // namespace
