// What only AES does: one block per call, processor paths that must agree, and its keys
// from passwords checked against the digest. The checks every cipher shares run over the
// cipher table (CipherTableTest.cpp).
#include "CipherTestSupport.h"
#include "cipher/BlockCipher.h"
#include "cipher/CpuFeatures.h"
#include "cipher/aes/Aes256.h"

#include <cryptopp/sha.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

using namespace TestSupport;
using Driver::Aes256;
using Driver::CipherPtr;
namespace Cpu = Driver::CpuFeatures;

namespace {

// Uses the non-throwing form of new, so the result is null, not an exception, if allocation fails.
CipherPtr newAes() {
    return CipherPtr(new (std::nothrow) Aes256());
}

// A refused key is recorded as a non-fatal failure, and the cipher is returned either way, so the
// test goes on and its later checks show the effect.
CipherPtr keyedAes(const Bytes& key) {
    CipherPtr aes = newAes();
    EXPECT_TRUE(aes->setKey(key.data(), uint32_t(key.size())));
    return aes;
}

class AesPath : public testing::TestWithParam<Path> {
protected:
    // Runs before each test body, so a path the processor cannot run is reported as skipped, not
    // failed.
    void SetUp() override {
        if (GetParam() == Path::Instructions && !Cpu::hasAesNi())
            GTEST_SKIP() << "no AES instructions on this processor";
        if (GetParam() == Path::WideInstructions && !Cpu::hasWideAes())
            GTEST_SKIP() << "no 512-bit AES instructions on this processor";
    }

    // Holds the parameter's path choice for as long as the fixture lives, which covers the whole
    // test.
    PathChoice m_path{GetParam()};
    // A fixed seed, so every run draws the same keys and buffers.
    std::mt19937 m_rng{20240601};
};

// Runs every AesPath test once for each of the three paths, named through pathName.
INSTANTIATE_TEST_SUITE_P(EveryPath, AesPath,
                         testing::Values(Path::Portable, Path::Instructions,
                                         Path::WideInstructions),
                         pathName);

} // namespace

// One call covers exactly one block: any other length would leave bytes in clear or read past
// the caller's buffer, so it is refused.
TEST_P(AesPath, RefusesAnyLengthButOneBlock) {
    CipherPtr aes = keyedAes(randomBytes(m_rng, 32));
    const Bytes src = randomBytes(m_rng, 64);
    const Bytes before = randomBytes(m_rng, 64);
    // Lengths below, between and above the 16-byte block, including whole multiples (32, 64): none
    // of them is exactly one block, so each must be refused.
    for (size_t length : {0u, 1u, 8u, 15u, 17u, 24u, 32u, 64u}) {
        SCOPED_TRACE("length " + std::to_string(length));
        Bytes dst = before;
        EXPECT_FALSE(aes->encrypt(src.data(), dst.data(), length));
        EXPECT_FALSE(aes->decrypt(src.data(), dst.data(), length));
        // dst must still equal before after both refused calls, so a refusal writes nothing.
        EXPECT_EQ(dst, before);
    }
}

// Ranges long enough for the wide path's groups of 32 and 4 blocks and the tail after them.
TEST(AesPaths, InstructionsMatchPortable) {
    {
        // Checked in its own scope with the instruction path selected. Without AES instructions
        // the whole test is skipped, the wide path included.
        PathChoice probe(Path::Instructions);
        if (!Cpu::hasAesNi())
            GTEST_SKIP() << "no AES instructions on this processor";
    }
    for (Path path : {Path::Instructions, Path::WideInstructions}) {
        SCOPED_TRACE(testing::PrintToString(path));
        {
            PathChoice probe(path);
            // Only the wide path is skipped when only its 512-bit instructions are missing, so the
            // 128-bit path is still compared.
            if (path == Path::WideInstructions && !Cpu::hasWideAes())
                continue;
        }
        std::mt19937 rng(77);
        for (int i = 0; i < 500; ++i) {
            SCOPED_TRACE("case " + std::to_string(i));
            const Bytes key = randomBytes(rng, 32);
            // From 1 to 80 blocks: rng() % 80 gives 0..79, plus one, times 16, so 16 to 1280
            // bytes.
            const Bytes plain = randomBytes(rng, 16 * (1 + rng() % 80));
            CipherPtr portable, instructions;
            {
                PathChoice p(Path::Portable);
                // Keyed while the portable path is selected. The encryptions below run after this
                // scope ends, so they rely on each cipher keeping the path it was keyed under.
                portable = keyedAes(key);
            }
            {
                PathChoice p(path);
                instructions = keyedAes(key);
            }
            Bytes a = plain, b = plain;
            ASSERT_TRUE(Driver::encryptRange(*portable, a.data(), a.data(), a.size()));
            ASSERT_TRUE(Driver::encryptRange(*instructions, b.data(), b.data(), b.size()));
            ASSERT_EQ(a, b);
            // Decrypt what the other path encrypted.
            ASSERT_TRUE(Driver::decryptRange(*portable, b.data(), b.data(), b.size()));
            // Cross decryption: b came from the instruction path and is decrypted by the portable
            // one, and a the other way round, so both must come back to plain.
            ASSERT_TRUE(Driver::decryptRange(*instructions, a.data(), a.data(), a.size()));
            ASSERT_EQ(a, plain);
            ASSERT_EQ(b, plain);
        }
    }
}

namespace {

// Crypto++ computes the digest, so the expected key does not depend on the driver's own Sha256.
Bytes sha256Oracle(const std::string& text) {
    Bytes d(CryptoPP::SHA256::DIGESTSIZE);
    CryptoPP::SHA256().CalculateDigest(d.data(), reinterpret_cast<const uint8_t*>(text.data()),
                                       text.size());
    return d;
}

// K[j] = (stored[j] XOR D[j mod 32]) + j, of which AES takes the first 32 bytes.
Bytes expectedKey(const Bytes& stored, const std::string& password) {
    Bytes d = sha256Oracle(password);
    Bytes k(32);
    for (size_t j = 0; j < 32; ++j)
        k[j] = uint8_t((stored[j] ^ d[j % 32]) + j);
    return k;
}

} // namespace

TEST(AesKeyFromPassword, DefaultPasswordKeysFromDigestPlusIndex) {
    // With an all-zero stored key the XOR leaves the digest itself, so the key is the default
    // password's digest plus each byte's index.
    const Bytes zero(Driver::StoredKeyLength, 0);
    std::mt19937 rng(5);
    const Bytes plain = randomBytes(rng, 64);

    CipherPtr direct = keyedAes(expectedKey(zero, "PelkNova"));
    const Bytes expected = encryptWith(*direct, plain);
    // Null and empty passwords must both key exactly as the literal default password does.
    for (const char* password : {static_cast<const char*>(nullptr), "", "PelkNova"}) {
        SCOPED_TRACE(password ? '"' + std::string(password) + '"' : "null");
        CipherPtr aes = newAes();
        ASSERT_TRUE(Driver::keyFromPassword(*aes, password, zero.data()));
        EXPECT_EQ(encryptWith(*aes, plain), expected);
    }
}

TEST(AesKeyFromPassword, UnmasksStoredKeyAndIgnoresBytesBeyond32) {
    std::mt19937 rng(6);
    const Bytes plain = randomBytes(rng, 48);
    // The third password has bytes above 0x7F, which checks that the password is hashed as raw
    // bytes.
    for (const std::string password : {"a", "correct horse battery staple", "\xff\x80 8-bit"}) {
        SCOPED_TRACE(password);
        // Random stored bytes, so every byte of the first 32 takes part in the unmasking.
        Bytes stored = randomBytes(rng, Driver::StoredKeyLength);
        CipherPtr direct = keyedAes(expectedKey(stored, password));
        CipherPtr aes = newAes();
        ASSERT_TRUE(Driver::keyFromPassword(*aes, password.c_str(), stored.data()));
        const Bytes expected = encryptWith(*direct, plain);
        EXPECT_EQ(encryptWith(*aes, plain), expected);

        // Flips every stored byte from 32 on. AES reads only 32 key bytes, so the ciphertext must
        // not change.
        for (size_t j = 32; j < stored.size(); ++j)
            stored[j] ^= 0x5A;
        CipherPtr changedTail = newAes();
        ASSERT_TRUE(Driver::keyFromPassword(*changedTail, password.c_str(), stored.data()));
        EXPECT_EQ(encryptWith(*changedTail, plain), expected);
    }
}
