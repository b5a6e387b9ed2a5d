#include "cipher/blowfish/Blowfish.h"
#include "CipherTestSupport.h"
#include "VectorFile.h"
#include "cipher/BlockCipher.h"

#include <cryptopp/blowfish.h>
#include <cryptopp/modes.h>
#include <cryptopp/sha.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace TestSupport;
using Driver::Blowfish;
using Driver::CipherPtr;

namespace {

struct Variant {
    uint32_t id;
    uint32_t keyLength;
};
constexpr Variant Blowfish256{5, 32};
constexpr Variant Blowfish448{6, 56};

CipherPtr newBlowfish(Variant v) {
    return CipherPtr(new (std::nothrow) Blowfish(v.id, v.keyLength));
}

CipherPtr keyedBlowfish(Variant v, const Bytes& key) {
    CipherPtr bf = newBlowfish(v);
    EXPECT_TRUE(bf->setKey(key.data(), uint32_t(key.size())));
    return bf;
}

// Crypto++ reads the halves big-endian; reversing each half on the way in and out gives
// this system's order.
Bytes cryptoppEncrypt(const Bytes& key, const Bytes& plain) {
    CryptoPP::ECB_Mode<CryptoPP::Blowfish>::Encryption e(key.data(), key.size());
    Bytes in = reverseWords(plain), out(plain.size());
    e.ProcessData(out.data(), in.data(), in.size());
    return reverseWords(out);
}

} // namespace

TEST(Blowfish, ReportsItsTableEntries) {
    for (Variant v : {Blowfish256, Blowfish448}) {
        Blowfish bf(v.id, v.keyLength);
        EXPECT_EQ(bf.cipherId, v.id);
        EXPECT_TRUE(bf.wholeBuffer);
        EXPECT_EQ(bf.keyLength, v.keyLength);
        EXPECT_EQ(bf.blockSize(), 8u);
    }
    // keyFromPassword hands setKey keyLength bytes of a 56-byte buffer: never more.
    EXPECT_EQ(Blowfish(6, 100).keyLength, 56u);
}

TEST(Blowfish, KnownAnswersBothWaysInAndOutOfPlace) {
    auto vectors = TestSupport::loadVectors("blowfish.vec");
    ASSERT_EQ(vectors.size(), 34u + 24u + 4u);
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.where());
        const Bytes key = v.bytes("Key"), plain = v.bytes("Plaintext");
        const Bytes cipher = v.bytes("Ciphertext");
        for (Variant variant : {Blowfish256, Blowfish448}) {
            if (key.size() > variant.keyLength)
                continue;
            SCOPED_TRACE("id " + std::to_string(variant.id));
            CipherPtr bf = keyedBlowfish(variant, key);
            Bytes out(8), inPlace = plain;
            ASSERT_TRUE(bf->encrypt(plain.data(), out.data(), 8));
            EXPECT_EQ(out, cipher);
            ASSERT_TRUE(bf->encrypt(inPlace.data(), inPlace.data(), 8));
            EXPECT_EQ(inPlace, cipher);
            ASSERT_TRUE(bf->decrypt(cipher.data(), out.data(), 8));
            EXPECT_EQ(out, plain);
            ASSERT_TRUE(bf->decrypt(inPlace.data(), inPlace.data(), 8));
            EXPECT_EQ(inPlace, plain);
        }
    }
}

TEST(Blowfish, MatchesCryptoppOnRandomKeysAndBuffers) {
    std::mt19937 rng(20240611);
    for (Variant variant : {Blowfish256, Blowfish448}) {
        for (int i = 0; i < 150; ++i) {
            SCOPED_TRACE("id " + std::to_string(variant.id) + " case " + std::to_string(i));
            const Bytes key = randomBytes(rng, variant.keyLength);
            // Odd block counts too, so the tail after the interleaved groups is covered.
            const Bytes plain = randomBytes(rng, 8 * (1 + rng() % 70));
            CipherPtr bf = keyedBlowfish(variant, key);
            const Bytes expected = cryptoppEncrypt(key, plain);

            EXPECT_EQ(encryptWith(*bf, plain), expected);
            Bytes data = plain;
            ASSERT_TRUE(Driver::encryptRange(*bf, data.data(), data.data(), data.size()));
            ASSERT_EQ(data, expected);
            Bytes back(data.size());
            ASSERT_TRUE(Driver::decryptRange(*bf, data.data(), back.data(), data.size()));
            ASSERT_EQ(back, plain);
            ASSERT_TRUE(Driver::decryptRange(*bf, data.data(), data.data(), data.size()));
            ASSERT_EQ(data, plain);
        }
    }
}

TEST(Blowfish448, EveryOneOfTheFiftySixKeyBytesChangesTheOutput) {
    std::mt19937 rng(448);
    const Bytes key = randomBytes(rng, 56), plain = randomBytes(rng, 64);
    const Bytes base = encryptWith(*keyedBlowfish(Blowfish448, key), plain);
    for (size_t j = 0; j < key.size(); ++j) {
        SCOPED_TRACE("key byte " + std::to_string(j));
        Bytes changed = key;
        changed[j] ^= 0x01;
        EXPECT_NE(encryptWith(*keyedBlowfish(Blowfish448, changed), plain), base);
    }
}

TEST(Blowfish256, NeverUsesKeyBytesPast32) {
    std::mt19937 rng(256);
    const Bytes key = randomBytes(rng, 56), plain = randomBytes(rng, 64);
    const Bytes expected = cryptoppEncrypt(Bytes(key.begin(), key.begin() + 32), plain);
    // Even when handed all 56 bytes directly.
    CipherPtr bf = newBlowfish(Blowfish256);
    ASSERT_TRUE(bf->setKey(key.data(), 56));
    EXPECT_EQ(encryptWith(*bf, plain), expected);
}

namespace {

// The key keyFromPassword builds: K[j] = (stored[j] XOR D[j mod 32]) + j.
Bytes unmaskedKey(const Bytes& stored, const std::string& password, size_t length) {
    Bytes d(CryptoPP::SHA256::DIGESTSIZE);
    CryptoPP::SHA256().CalculateDigest(d.data(), reinterpret_cast<const uint8_t*>(password.data()),
                                       password.size());
    Bytes k(length);
    for (size_t j = 0; j < length; ++j)
        k[j] = uint8_t((stored[j] ^ d[j % 32]) + j);
    return k;
}

Bytes encryptKeyedFromPassword(Variant v, const Bytes& stored, const Bytes& plain) {
    CipherPtr bf = newBlowfish(v);
    EXPECT_TRUE(Driver::keyFromPassword(*bf, "blowfish", stored.data()));
    return encryptWith(*bf, plain);
}

} // namespace

TEST(BlowfishKeyFromPassword, TakesThirtyTwoOrFiftySixStoredBytes) {
    std::mt19937 rng(56);
    const Bytes plain = randomBytes(rng, 128);
    const Bytes stored = randomBytes(rng, Driver::StoredKeyLength);
    Bytes tailChanged = stored;
    for (size_t j = 32; j < tailChanged.size(); ++j)
        tailChanged[j] ^= 0xA5;

    const Bytes short256 = encryptKeyedFromPassword(Blowfish256, stored, plain);
    EXPECT_EQ(short256, cryptoppEncrypt(unmaskedKey(stored, "blowfish", 32), plain));
    EXPECT_EQ(encryptKeyedFromPassword(Blowfish256, tailChanged, plain), short256);

    const Bytes full448 = encryptKeyedFromPassword(Blowfish448, stored, plain);
    EXPECT_EQ(full448, cryptoppEncrypt(unmaskedKey(stored, "blowfish", 56), plain));
    EXPECT_NE(encryptKeyedFromPassword(Blowfish448, tailChanged, plain), full448);
}

TEST(Blowfish, RefusesPartialBlocksAndUnkeyedUseLeavingDataAlone) {
    std::mt19937 rng(8);
    const Bytes src = randomBytes(rng, 64), before = randomBytes(rng, 64);
    CipherPtr keyed = keyedBlowfish(Blowfish448, randomBytes(rng, 56));
    for (size_t length : {1u, 4u, 7u, 9u, 12u, 15u, 20u, 63u}) {
        SCOPED_TRACE("length " + std::to_string(length));
        Bytes dst = before, same = src;
        EXPECT_FALSE(keyed->encrypt(src.data(), dst.data(), length));
        EXPECT_FALSE(keyed->decrypt(src.data(), dst.data(), length));
        EXPECT_FALSE(keyed->encrypt(same.data(), same.data(), length));
        EXPECT_FALSE(Driver::encryptRange(*keyed, same.data(), same.data(), length));
        EXPECT_EQ(dst, before);
        EXPECT_EQ(same, src);
    }
    Bytes none;
    EXPECT_TRUE(keyed->encrypt(none.data(), none.data(), 0));

    CipherPtr unkeyed = newBlowfish(Blowfish256);
    Bytes dst = before;
    EXPECT_FALSE(unkeyed->encrypt(src.data(), dst.data(), 64));
    EXPECT_FALSE(unkeyed->decrypt(src.data(), dst.data(), 64));
    EXPECT_FALSE(unkeyed->setKey(nullptr, 32));
    EXPECT_FALSE(unkeyed->setKey(src.data(), 0)); // an empty key is no key
    EXPECT_FALSE(Driver::encryptRange(*unkeyed, src.data(), dst.data(), 64));
    EXPECT_EQ(dst, before);
}

TEST(Blowfish, RekeyingStartsFromTheInitialTables) {
    std::mt19937 rng(9);
    const Bytes first = randomBytes(rng, 56), second = randomBytes(rng, 56);
    const Bytes plain = randomBytes(rng, 64);
    CipherPtr bf = keyedBlowfish(Blowfish448, first);
    ASSERT_TRUE(bf->setKey(second.data(), 56));
    EXPECT_EQ(encryptWith(*bf, plain), cryptoppEncrypt(second, plain));
    // A refused key leaves the working one in place.
    EXPECT_FALSE(bf->setKey(nullptr, 56));
    EXPECT_EQ(encryptWith(*bf, plain), cryptoppEncrypt(second, plain));
}

TEST(Blowfish, DestructionWipesTheSchedule) {
    alignas(16) uint8_t storage[sizeof(Blowfish)] = {};
    auto nonZero = [&] {
        return std::count_if(storage, storage + sizeof(storage), [](uint8_t b) { return b != 0; });
    };
    std::mt19937 rng(10);
    const Bytes key = randomBytes(rng, 56);
    Blowfish* bf = ::new (storage) Blowfish(6, 56);
    ASSERT_TRUE(bf->setKey(key.data(), 56));
    ASSERT_GT(nonZero(), 4000);
    bf->~Blowfish();
    // What may remain: the vtable pointer and the small fields.
    EXPECT_LE(nonZero(), 16);
}
