// What only Blowfish does: two key lengths under two ids, a short key cycled rather than
// padded, and the stored key's bytes 32..55 used by the 448-bit form. The checks every cipher
// shares run over the cipher table (CipherTableTest.cpp).
#include "cipher/blowfish/Blowfish.h"
#include "CipherTable.h"
#include "CipherTestSupport.h"
#include "cipher/BlockCipher.h"

#include <cryptopp/sha.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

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
    return makeCipher<Blowfish>(v.id, v.keyLength);
}

CipherPtr keyedBlowfish(Variant v, const Bytes& key) {
    CipherPtr bf = newBlowfish(v);
    EXPECT_TRUE(bf->setKey(key.data(), uint32_t(key.size())));
    return bf;
}

} // namespace

// keyFromPassword hands setKey keyLength bytes of a 56-byte buffer: never more.
TEST(Blowfish, KeyLengthNeverExceedsTheStoredKey) {
    EXPECT_EQ(Blowfish(6, 100).keyLength, 56u);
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
    const Bytes expected = referenceBlowfish(Bytes(key.begin(), key.begin() + 32), plain);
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
    EXPECT_EQ(short256, referenceBlowfish(unmaskedKey(stored, "blowfish", 32), plain));
    EXPECT_EQ(encryptKeyedFromPassword(Blowfish256, tailChanged, plain), short256);

    const Bytes full448 = encryptKeyedFromPassword(Blowfish448, stored, plain);
    EXPECT_EQ(full448, referenceBlowfish(unmaskedKey(stored, "blowfish", 56), plain));
    EXPECT_NE(encryptKeyedFromPassword(Blowfish448, tailChanged, plain), full448);
}
