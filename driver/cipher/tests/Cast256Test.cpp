/*
 * Tests the CAST-256 cipher on its own. It checks the cipher's table fields, the RFC 2612 vectors
 * from a vector file, and agreement with Crypto++ on random keys and buffers of many blocks.
 * Crypto++ serves as the reference through cryptoppEncrypt. The remaining tests cover how long and
 * short keys are handled, that key-from-password reads only the first 32 stored bytes, refusal of
 * partial blocks and unkeyed use without writing, rekeying, and wiping of the object's bytes on
 * destruction.
 */
#include "cipher/cast256/Cast256.h"
#include "CipherTestSupport.h"
#include "VectorFile.h"
#include "cipher/BlockCipher.h"

#include <cryptopp/cast.h>
#include <cryptopp/modes.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace TestSupport;
using Driver::Cast256;
using Driver::CipherPtr;

namespace {

// Allocated with the non-throwing new, so the result is null if allocation fails.
CipherPtr newCast() {
    return CipherPtr(new (std::nothrow) Cast256());
}

// A refused key is recorded as a non-fatal failure, and the cipher is returned anyway.
CipherPtr keyedCast(const Bytes& key) {
    CipherPtr cast = newCast();
    EXPECT_TRUE(cast->setKey(key.data(), uint32_t(key.size())));
    return cast;
}

// Crypto++ follows RFC 2612 and reads key and block words big-endian; reversing every word of
// key, input and output gives this system's order. The key is zero-padded first, as ours is.
Bytes cryptoppEncrypt(Bytes key, const Bytes& plain) {
    // resize pads a short key with zeros and also cuts a longer one down to 32 bytes, so a 56-byte
    // key becomes its first 32.
    key.resize(32, 0);
    const Bytes reversedKey = reverseWords(key);
    // ECB mode encrypts each 16-byte block on its own, which matches this cipher's
    // one-block-at-a-time output.
    CryptoPP::ECB_Mode<CryptoPP::CAST256>::Encryption e(reversedKey.data(), reversedKey.size());
    Bytes in = reverseWords(plain), out(plain.size());
    e.ProcessData(out.data(), in.data(), in.size());
    return reverseWords(out);
}

} // namespace

TEST(Cast256, ReportsItsTableEntry) {
    Cast256 cast;
    EXPECT_EQ(cast.cipherId, 8u);
    EXPECT_TRUE(cast.wholeBuffer);
    EXPECT_EQ(cast.keyLength, 32u);
    EXPECT_EQ(cast.blockSize(), 16u);
}

TEST(Cast256, Rfc2612VectorsBothWaysInAndOutOfPlace) {
    auto vectors = TestSupport::loadVectors("cast256.vec", "Rfc2612");
    // Exactly three vectors must load from the Rfc2612 section, so a missing or misread file fails
    // here instead of passing with no vectors.
    ASSERT_EQ(vectors.size(), 3u);
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.where());
        CipherPtr cast = keyedCast(v.bytes("Key"));
        const Bytes plain = v.bytes("Plaintext"), cipher = v.bytes("Ciphertext");
        Bytes out(16), inPlace = plain;
        ASSERT_TRUE(cast->encrypt(plain.data(), out.data(), 16));
        EXPECT_EQ(out, cipher);
        // In place, with source and target the same, the cipher must read the whole block before
        // it overwrites it.
        ASSERT_TRUE(cast->encrypt(inPlace.data(), inPlace.data(), 16));
        EXPECT_EQ(inPlace, cipher);
        ASSERT_TRUE(cast->decrypt(cipher.data(), out.data(), 16));
        EXPECT_EQ(out, plain);
        ASSERT_TRUE(cast->decrypt(inPlace.data(), inPlace.data(), 16));
        EXPECT_EQ(inPlace, plain);
    }
}

TEST(Cast256, MatchesCryptoppOnRandomKeysAndBuffers) {
    std::mt19937 rng(20240613);
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        const Bytes key = randomBytes(rng, 32);
        // Odd block counts too, so the tail after the interleaved groups is covered.
        const Bytes plain = randomBytes(rng, 16 * (1 + rng() % 40));
        CipherPtr cast = keyedCast(key);
        const Bytes expected = cryptoppEncrypt(key, plain);

        EXPECT_EQ(encryptWith(*cast, plain), expected);
        Bytes data = plain;
        // The range helper run in place must give the same bytes as encryptWith.
        ASSERT_TRUE(Driver::encryptRange(*cast, data.data(), data.data(), data.size()));
        ASSERT_EQ(data, expected);
        Bytes back(data.size());
        ASSERT_TRUE(Driver::decryptRange(*cast, data.data(), back.data(), data.size()));
        ASSERT_EQ(back, plain);
        // Decryption in place must also restore the plaintext.
        ASSERT_TRUE(Driver::decryptRange(*cast, data.data(), data.data(), data.size()));
        ASSERT_EQ(data, plain);
    }
}

TEST(Cast256, ShortKeysAreZeroPaddedAndBytesPast32Ignored) {
    std::mt19937 rng(23);
    const Bytes full = randomBytes(rng, 56), plain = randomBytes(rng, 48);
    // Keys of 1 to 31 bytes are padded, 32 is used as it is, and 56 is cut to 32; cryptoppEncrypt
    // pads and cuts the same way, so each case compares directly.
    for (uint32_t length : {1u, 5u, 16u, 24u, 31u, 32u, 56u}) {
        SCOPED_TRACE("key length " + std::to_string(length));
        CipherPtr cast = newCast();
        ASSERT_TRUE(cast->setKey(full.data(), length));
        // min(length, 32) is the part of full the cipher should read; for 56 that is the first 32
        // bytes.
        const Bytes used(full.begin(), full.begin() + std::min(length, 32u));
        EXPECT_EQ(encryptWith(*cast, plain), cryptoppEncrypt(used, plain));
    }
}

TEST(Cast256KeyFromPassword, StoredKeyBytesPast32DoNotMatter) {
    std::mt19937 rng(24);
    const Bytes plain = randomBytes(rng, 64);
    Bytes stored = randomBytes(rng, Driver::StoredKeyLength);
    CipherPtr first = newCast();
    ASSERT_TRUE(Driver::keyFromPassword(*first, "cast", stored.data()));
    // Changes only stored bytes 32..55, which must not reach a cipher that takes 32 key bytes.
    for (size_t j = 32; j < stored.size(); ++j)
        stored[j] ^= 0x3C;
    CipherPtr second = newCast();
    ASSERT_TRUE(Driver::keyFromPassword(*second, "cast", stored.data()));
    EXPECT_EQ(encryptWith(*first, plain), encryptWith(*second, plain));
}

TEST(Cast256, RefusesPartialBlocksAndUnkeyedUseLeavingDataAlone) {
    std::mt19937 rng(25);
    const Bytes src = randomBytes(rng, 64), before = randomBytes(rng, 64);
    CipherPtr keyed = keyedCast(randomBytes(rng, 32));
    // None of these lengths is a multiple of 16; 17 and 40 are whole blocks plus a remainder.
    for (size_t length : {1u, 4u, 8u, 15u, 17u, 24u, 40u, 63u}) {
        SCOPED_TRACE("length " + std::to_string(length));
        Bytes dst = before, same = src;
        EXPECT_FALSE(keyed->encrypt(src.data(), dst.data(), length));
        EXPECT_FALSE(keyed->decrypt(src.data(), dst.data(), length));
        EXPECT_FALSE(keyed->encrypt(same.data(), same.data(), length));
        // same must remain src afterwards, so the range helper has to refuse a remainder before it
        // decrypts the whole blocks ahead of it.
        EXPECT_FALSE(Driver::decryptRange(*keyed, same.data(), same.data(), length));
        EXPECT_EQ(dst, before);
        EXPECT_EQ(same, src);
    }
    Bytes none;
    // Zero length is accepted. An empty vector's data() may be null, so no byte may be touched.
    EXPECT_TRUE(keyed->decrypt(none.data(), none.data(), 0));

    CipherPtr unkeyed = newCast();
    Bytes dst = before;
    EXPECT_FALSE(unkeyed->encrypt(src.data(), dst.data(), 64));
    EXPECT_FALSE(unkeyed->decrypt(src.data(), dst.data(), 64));
    // A null key pointer is refused even with a nonzero length.
    EXPECT_FALSE(unkeyed->setKey(nullptr, 32));
    EXPECT_FALSE(unkeyed->setKey(src.data(), 0)); // an empty key is no key
    // The range helper also refuses an unkeyed cipher, and dst stays as before.
    EXPECT_FALSE(Driver::encryptRange(*unkeyed, src.data(), dst.data(), 64));
    EXPECT_EQ(dst, before);
}

TEST(Cast256, RekeyingReplacesTheSchedule) {
    std::mt19937 rng(26);
    const Bytes first = randomBytes(rng, 32), second = randomBytes(rng, 32);
    const Bytes plain = randomBytes(rng, 64);
    CipherPtr cast = keyedCast(first);
    ASSERT_TRUE(cast->setKey(second.data(), 32));
    EXPECT_EQ(encryptWith(*cast, plain), cryptoppEncrypt(second, plain));
}

TEST(Cast256, DestructionWipesTheSchedule) {
    // Raw, zero-filled, aligned storage, so the object's bytes can still be counted after its
    // destructor has run.
    alignas(16) uint8_t storage[sizeof(Cast256)] = {};
    auto nonZero = [&] {
        return std::count_if(storage, storage + sizeof(storage), [](uint8_t b) { return b != 0; });
    };
    std::mt19937 rng(27);
    const Bytes key = randomBytes(rng, 32);
    // Placement new into the stack buffer; the destructor is called explicitly below, and no
    // memory is freed.
    Cast256* cast = ::new (storage) Cast256();
    ASSERT_TRUE(cast->setKey(key.data(), 32));
    // More than 200 nonzero bytes show that the key schedule lies inside the object, so the count
    // after destruction is meaningful.
    ASSERT_GT(nonZero(), 200);
    cast->~Cast256();
    // What may remain: the vtable pointer and the small fields.
    EXPECT_LE(nonZero(), 16);
}
