#include "CipherTestSupport.h"
#include "VectorFile.h"
#include "cipher/BlockCipher.h"
#include "cipher/CpuFeatures.h"
#include "cipher/aes/Aes256.h"

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>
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

CipherPtr newAes() {
    return CipherPtr(new (std::nothrow) Aes256());
}

CipherPtr keyedAes(const Bytes& key) {
    CipherPtr aes = newAes();
    EXPECT_TRUE(aes->setKey(key.data(), uint32_t(key.size())));
    return aes;
}

Bytes cryptoppEncrypt(const Bytes& key32, const Bytes& plain) {
    CryptoPP::ECB_Mode<CryptoPP::AES>::Encryption e(key32.data(), key32.size());
    Bytes out(plain.size());
    e.ProcessData(out.data(), plain.data(), plain.size());
    return out;
}

class AesPath : public testing::TestWithParam<Path> {
protected:
    void SetUp() override {
        if (GetParam() == Path::Instructions && !Cpu::hasAesNi())
            GTEST_SKIP() << "no AES instructions on this processor";
        if (GetParam() == Path::WideInstructions && !Cpu::hasWideAes())
            GTEST_SKIP() << "no 512-bit AES instructions on this processor";
    }

    PathChoice m_path{GetParam()};
    std::mt19937 m_rng{20240601};
};

INSTANTIATE_TEST_SUITE_P(EveryPath, AesPath,
                         testing::Values(Path::Portable, Path::Instructions,
                                         Path::WideInstructions),
                         pathName);

} // namespace

TEST(Aes256, ReportsItsTableEntry) {
    Aes256 aes;
    EXPECT_EQ(aes.cipherId, 1u);
    EXPECT_FALSE(aes.wholeBuffer);
    EXPECT_EQ(aes.keyLength, 32u);
    EXPECT_EQ(aes.blockSize(), 16u);
}

TEST_P(AesPath, KnownAnswersBothWaysInAndOutOfPlace) {
    auto vectors = TestSupport::loadVectors("aes256.vec", "AES-256");
    ASSERT_EQ(vectors.size(), 5u);
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.where());
        CipherPtr aes = keyedAes(v.bytes("Key"));
        const Bytes plain = v.bytes("In"), cipher = v.bytes("Out");

        Bytes out(16);
        ASSERT_TRUE(aes->encrypt(plain.data(), out.data(), 16));
        EXPECT_EQ(out, cipher);
        Bytes inPlace = plain;
        ASSERT_TRUE(aes->encrypt(inPlace.data(), inPlace.data(), 16));
        EXPECT_EQ(inPlace, cipher);

        ASSERT_TRUE(aes->decrypt(cipher.data(), out.data(), 16));
        EXPECT_EQ(out, plain);
        ASSERT_TRUE(aes->decrypt(inPlace.data(), inPlace.data(), 16));
        EXPECT_EQ(inPlace, plain);
    }
}

TEST_P(AesPath, MatchesCryptoppOnRandomKeysAndBuffers) {
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        const Bytes key = randomBytes(m_rng, 32);
        const Bytes plain = randomBytes(m_rng, 16 * (1 + m_rng() % 64));
        CipherPtr aes = keyedAes(key);
        const Bytes expected = cryptoppEncrypt(key, plain);

        Bytes data = plain;
        if (i % 2) {
            ASSERT_TRUE(Driver::encryptRange(*aes, data.data(), data.data(), data.size()));
        } else {
            Bytes src = data;
            ASSERT_TRUE(Driver::encryptRange(*aes, src.data(), data.data(), data.size()));
        }
        ASSERT_EQ(data, expected);
        ASSERT_TRUE(Driver::decryptRange(*aes, data.data(), data.data(), data.size()));
        ASSERT_EQ(data, plain);
    }
}

TEST_P(AesPath, ShortKeysAreZeroPaddedAndBytesBeyond32Ignored) {
    const Bytes full = randomBytes(m_rng, 56);
    const Bytes block = randomBytes(m_rng, 16);
    for (uint32_t length : {0u, 1u, 16u, 24u, 31u, 32u, 33u, 56u}) {
        SCOPED_TRACE("key length " + std::to_string(length));
        Bytes padded(32, 0);
        std::copy_n(full.begin(), std::min(length, 32u), padded.begin());
        CipherPtr aes = newAes();
        ASSERT_TRUE(aes->setKey(full.data(), length));
        Bytes out(16);
        ASSERT_TRUE(aes->encrypt(block.data(), out.data(), 16));
        EXPECT_EQ(out, cryptoppEncrypt(padded, block));
    }
}

TEST_P(AesPath, RekeyingReplacesTheWholeSchedule) {
    const Bytes first = randomBytes(m_rng, 32), second = randomBytes(m_rng, 32);
    const Bytes plain = randomBytes(m_rng, 64);
    CipherPtr aes = keyedAes(first);
    ASSERT_TRUE(aes->setKey(second.data(), 32));
    Bytes data = plain;
    ASSERT_TRUE(Driver::encryptRange(*aes, data.data(), data.data(), data.size()));
    EXPECT_EQ(data, cryptoppEncrypt(second, plain));
    ASSERT_TRUE(Driver::decryptRange(*aes, data.data(), data.data(), data.size()));
    EXPECT_EQ(data, plain);
}

TEST_P(AesPath, RefusesWithoutAKeyAndLeavesDataAlone) {
    CipherPtr aes = newAes();
    const Bytes src = randomBytes(m_rng, 32);
    const Bytes before = randomBytes(m_rng, 32);
    Bytes dst = before, same = src;
    EXPECT_FALSE(aes->encrypt(src.data(), dst.data(), 16));
    EXPECT_FALSE(aes->decrypt(src.data(), dst.data(), 16));
    EXPECT_FALSE(aes->encrypt(same.data(), same.data(), 16));
    EXPECT_FALSE(Driver::encryptRange(*aes, src.data(), dst.data(), 32));
    EXPECT_FALSE(Driver::decryptRange(*aes, same.data(), same.data(), 32));
    EXPECT_EQ(dst, before);
    EXPECT_EQ(same, src);
    EXPECT_FALSE(aes->setKey(nullptr, 32)); // a missing key does not key the object
    EXPECT_FALSE(aes->encrypt(src.data(), dst.data(), 16));
}

// One call covers exactly one block: any other length would leave bytes in clear or read past
// the caller's buffer, so it is refused.
TEST_P(AesPath, RefusesAnyLengthButOneBlock) {
    CipherPtr aes = keyedAes(randomBytes(m_rng, 32));
    const Bytes src = randomBytes(m_rng, 64);
    const Bytes before = randomBytes(m_rng, 64);
    for (size_t length : {0u, 1u, 8u, 15u, 17u, 24u, 32u, 64u}) {
        SCOPED_TRACE("length " + std::to_string(length));
        Bytes dst = before;
        EXPECT_FALSE(aes->encrypt(src.data(), dst.data(), length));
        EXPECT_FALSE(aes->decrypt(src.data(), dst.data(), length));
        EXPECT_EQ(dst, before);
    }
}

TEST_P(AesPath, EncryptRangeRefusesPartialBlocksUntouched) {
    CipherPtr aes = keyedAes(randomBytes(m_rng, 32));
    const Bytes before = randomBytes(m_rng, 24);
    Bytes data = before;
    EXPECT_FALSE(Driver::encryptRange(*aes, data.data(), data.data(), 24));
    EXPECT_FALSE(Driver::decryptRange(*aes, data.data(), data.data(), 24));
    EXPECT_EQ(data, before);
}

// Ranges long enough for the wide path's groups of 32 and 4 blocks and the tail after them.
TEST(AesPaths, InstructionsMatchPortable) {
    {
        PathChoice probe(Path::Instructions);
        if (!Cpu::hasAesNi())
            GTEST_SKIP() << "no AES instructions on this processor";
    }
    for (Path path : {Path::Instructions, Path::WideInstructions}) {
        SCOPED_TRACE(testing::PrintToString(path));
        {
            PathChoice probe(path);
            if (path == Path::WideInstructions && !Cpu::hasWideAes())
                continue;
        }
        std::mt19937 rng(77);
        for (int i = 0; i < 500; ++i) {
            SCOPED_TRACE("case " + std::to_string(i));
            const Bytes key = randomBytes(rng, 32);
            const Bytes plain = randomBytes(rng, 16 * (1 + rng() % 80));
            CipherPtr portable, instructions;
            {
                PathChoice p(Path::Portable);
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
            ASSERT_TRUE(Driver::decryptRange(*instructions, a.data(), a.data(), a.size()));
            ASSERT_EQ(a, plain);
            ASSERT_EQ(b, plain);
        }
    }
}

namespace {

// An allocator that keeps a copy of each cipher object's bytes as they are when the object
// is released, i.e. after its destructor ran.
struct ReleasedBytes {
    static inline void* block = nullptr;
    static inline size_t size = 0;
    static inline Bytes bytes;

    static void* allocate(size_t n) noexcept {
        block = std::calloc(1, n); // zeroed, so padding cannot look like leftover key bytes
        size = n;
        return block;
    }
    static void release(void* p) noexcept {
        if (p == block)
            bytes.assign(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + size);
        std::free(p);
    }
};

struct RecordingAllocator {
    RecordingAllocator() {
        Driver::setCipherAllocator({ReleasedBytes::allocate, ReleasedBytes::release});
    }
    ~RecordingAllocator() { Driver::resetCipherAllocator(); }
};

bool contains(const Bytes& haystack, const uint8_t* needle, size_t n) {
    return std::search(haystack.begin(), haystack.end(), needle, needle + n) != haystack.end();
}

} // namespace

TEST(Aes256, DestructionWipesTheSchedules) {
    RecordingAllocator recording;
    Bytes key(32);
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = uint8_t(0xA0 + i);
    {
        CipherPtr aes = keyedAes(key);
        // The first round keys are the key itself: make sure the live object shows them.
        auto live = reinterpret_cast<const uint8_t*>(aes.get());
        Bytes image(live, live + sizeof(Aes256));
        ASSERT_TRUE(contains(image, key.data(), 16));
        ASSERT_TRUE(contains(image, key.data() + 16, 16));
    }
    ASSERT_EQ(ReleasedBytes::bytes.size(), sizeof(Aes256));
    EXPECT_FALSE(contains(ReleasedBytes::bytes, key.data(), 8));
    EXPECT_FALSE(contains(ReleasedBytes::bytes, key.data() + 16, 8));
    // What may remain: the vtable pointer and the three table fields.
    size_t nonZero = std::count_if(ReleasedBytes::bytes.begin(), ReleasedBytes::bytes.end(),
                                   [](uint8_t b) { return b != 0; });
    EXPECT_LE(nonZero, 16u);
}

namespace {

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
    const Bytes zero(Driver::StoredKeyLength, 0);
    std::mt19937 rng(5);
    const Bytes plain = randomBytes(rng, 64);

    CipherPtr direct = keyedAes(expectedKey(zero, "PelkNova"));
    const Bytes expected = encryptWith(*direct, plain);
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
    for (const std::string password : {"a", "correct horse battery staple", "\xff\x80 8-bit"}) {
        SCOPED_TRACE(password);
        Bytes stored = randomBytes(rng, Driver::StoredKeyLength);
        CipherPtr direct = keyedAes(expectedKey(stored, password));
        CipherPtr aes = newAes();
        ASSERT_TRUE(Driver::keyFromPassword(*aes, password.c_str(), stored.data()));
        const Bytes expected = encryptWith(*direct, plain);
        EXPECT_EQ(encryptWith(*aes, plain), expected);

        for (size_t j = 32; j < stored.size(); ++j)
            stored[j] ^= 0x5A;
        CipherPtr changedTail = newAes();
        ASSERT_TRUE(Driver::keyFromPassword(*changedTail, password.c_str(), stored.data()));
        EXPECT_EQ(encryptWith(*changedTail, plain), expected);
    }
}
