#include "cipher/twofish/Twofish.h"
#include "CipherTestSupport.h"
#include "VectorFile.h"
#include "cipher/BlockCipher.h"

#include <cryptopp/modes.h>
#include <cryptopp/twofish.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <latch>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace TestSupport;
using Driver::CipherPtr;
using Driver::Twofish;

namespace {

CipherPtr newTwofish() {
    return CipherPtr(new (std::nothrow) Twofish());
}

CipherPtr keyedTwofish(const Bytes& key) {
    CipherPtr tf = newTwofish();
    EXPECT_TRUE(tf->setKey(key.data(), uint32_t(key.size())));
    return tf;
}

Bytes cryptoppEncrypt(const Bytes& key32, const Bytes& plain) {
    CryptoPP::ECB_Mode<CryptoPP::Twofish>::Encryption e(key32.data(), key32.size());
    Bytes out(plain.size());
    e.ProcessData(out.data(), plain.data(), plain.size());
    return out;
}

// Several threads key their own objects at the same moment; the shared tables are built by
// whichever gets there first. Returns how many threads got a wrong answer.
int concurrentFirstKeySetups() {
    const Bytes key =
        TestSupport::fromHex("0123456789ABCDEFFEDCBA987654321000112233445566778899AABBCCDDEEFF");
    const Bytes expected = TestSupport::fromHex("37527BE0052334B89F0CFCCAE87CFA20");
    constexpr int Threads = 8;
    std::latch start(Threads);
    std::vector<int> wrong(Threads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            Twofish tf;
            start.arrive_and_wait();
            uint8_t block[16] = {};
            wrong[t] = !tf.setKey(key.data(), 32) || !tf.encrypt(block, block, 16) ||
                       !std::equal(expected.begin(), expected.end(), block);
        });
    }
    for (auto& thread : threads)
        thread.join();
    return int(std::count(wrong.begin(), wrong.end(), 1));
}

} // namespace

// In a fresh process, so this really is the first Twofish key set-up whatever ran before.
TEST(TwofishFirstUse, ConcurrentFirstKeySetupsAllGetTheRightTables) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(concurrentFirstKeySetups()), testing::ExitedWithCode(0), "");
}

TEST(Twofish, ReportsItsTableEntry) {
    Twofish tf;
    EXPECT_EQ(tf.cipherId, 7u);
    EXPECT_TRUE(tf.wholeBuffer);
    EXPECT_EQ(tf.keyLength, 32u);
    EXPECT_EQ(tf.blockSize(), 16u);
}

TEST(Twofish, KnownAnswersBothWaysInAndOutOfPlace) {
    auto vectors = TestSupport::loadVectors("twofish.vec");
    ASSERT_EQ(vectors.size(), 1u + 49u);
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.where());
        CipherPtr tf = keyedTwofish(v.bytes("Key"));
        const Bytes plain = v.bytes("Plaintext"), cipher = v.bytes("Ciphertext");
        Bytes out(16), inPlace = plain;
        ASSERT_TRUE(tf->encrypt(plain.data(), out.data(), 16));
        EXPECT_EQ(out, cipher);
        ASSERT_TRUE(tf->encrypt(inPlace.data(), inPlace.data(), 16));
        EXPECT_EQ(inPlace, cipher);
        ASSERT_TRUE(tf->decrypt(cipher.data(), out.data(), 16));
        EXPECT_EQ(out, plain);
        ASSERT_TRUE(tf->decrypt(inPlace.data(), inPlace.data(), 16));
        EXPECT_EQ(inPlace, plain);
    }
}

TEST(Twofish, MatchesCryptoppOnRandomKeysAndBuffers) {
    std::mt19937 rng(20240612);
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        const Bytes key = randomBytes(rng, 32);
        // Odd block counts too, so the tail after the interleaved groups is covered.
        const Bytes plain = randomBytes(rng, 16 * (1 + rng() % 40));
        CipherPtr tf = keyedTwofish(key);
        const Bytes expected = cryptoppEncrypt(key, plain);

        EXPECT_EQ(encryptWith(*tf, plain), expected);
        Bytes data = plain;
        ASSERT_TRUE(Driver::encryptRange(*tf, data.data(), data.data(), data.size()));
        ASSERT_EQ(data, expected);
        Bytes back(data.size());
        ASSERT_TRUE(Driver::decryptRange(*tf, data.data(), back.data(), data.size()));
        ASSERT_EQ(back, plain);
        ASSERT_TRUE(Driver::decryptRange(*tf, data.data(), data.data(), data.size()));
        ASSERT_EQ(data, plain);
    }
}

TEST(Twofish, ShortKeysAreZeroPaddedAndBytesPast32Ignored) {
    std::mt19937 rng(13);
    const Bytes full = randomBytes(rng, 56), plain = randomBytes(rng, 48);
    for (uint32_t length : {1u, 16u, 24u, 31u, 32u, 56u}) {
        SCOPED_TRACE("key length " + std::to_string(length));
        Bytes padded(32, 0);
        std::copy_n(full.begin(), std::min(length, 32u), padded.begin());
        CipherPtr tf = newTwofish();
        ASSERT_TRUE(tf->setKey(full.data(), length));
        EXPECT_EQ(encryptWith(*tf, plain), cryptoppEncrypt(padded, plain));
    }
}

TEST(TwofishKeyFromPassword, StoredKeyBytesPast32DoNotMatter) {
    std::mt19937 rng(14);
    const Bytes plain = randomBytes(rng, 64);
    Bytes stored = randomBytes(rng, Driver::StoredKeyLength);
    CipherPtr first = newTwofish();
    ASSERT_TRUE(Driver::keyFromPassword(*first, "twofish", stored.data()));
    for (size_t j = 32; j < stored.size(); ++j)
        stored[j] ^= 0x3C;
    CipherPtr second = newTwofish();
    ASSERT_TRUE(Driver::keyFromPassword(*second, "twofish", stored.data()));
    EXPECT_EQ(encryptWith(*first, plain), encryptWith(*second, plain));
}

TEST(Twofish, RefusesPartialBlocksAndUnkeyedUseLeavingDataAlone) {
    std::mt19937 rng(15);
    const Bytes src = randomBytes(rng, 64), before = randomBytes(rng, 64);
    CipherPtr keyed = keyedTwofish(randomBytes(rng, 32));
    for (size_t length : {1u, 8u, 15u, 17u, 24u, 40u, 63u}) {
        SCOPED_TRACE("length " + std::to_string(length));
        Bytes dst = before, same = src;
        EXPECT_FALSE(keyed->encrypt(src.data(), dst.data(), length));
        EXPECT_FALSE(keyed->decrypt(src.data(), dst.data(), length));
        EXPECT_FALSE(keyed->decrypt(same.data(), same.data(), length));
        EXPECT_FALSE(Driver::encryptRange(*keyed, same.data(), same.data(), length));
        EXPECT_EQ(dst, before);
        EXPECT_EQ(same, src);
    }
    Bytes none;
    EXPECT_TRUE(keyed->encrypt(none.data(), none.data(), 0));

    CipherPtr unkeyed = newTwofish();
    Bytes dst = before;
    EXPECT_FALSE(unkeyed->encrypt(src.data(), dst.data(), 64));
    EXPECT_FALSE(unkeyed->decrypt(src.data(), dst.data(), 64));
    EXPECT_FALSE(unkeyed->setKey(nullptr, 32));
    EXPECT_FALSE(unkeyed->setKey(src.data(), 0)); // an empty key is no key
    EXPECT_FALSE(Driver::decryptRange(*unkeyed, src.data(), dst.data(), 64));
    EXPECT_EQ(dst, before);
}

TEST(Twofish, RekeyingReplacesTablesAndSubkeys) {
    std::mt19937 rng(16);
    const Bytes first = randomBytes(rng, 32), second = randomBytes(rng, 32);
    const Bytes plain = randomBytes(rng, 64);
    CipherPtr tf = keyedTwofish(first);
    ASSERT_TRUE(tf->setKey(second.data(), 32));
    EXPECT_EQ(encryptWith(*tf, plain), cryptoppEncrypt(second, plain));
}

TEST(Twofish, DestructionWipesTheSchedule) {
    alignas(16) uint8_t storage[sizeof(Twofish)] = {};
    auto nonZero = [&] {
        return std::count_if(storage, storage + sizeof(storage), [](uint8_t b) { return b != 0; });
    };
    std::mt19937 rng(17);
    const Bytes key = randomBytes(rng, 32);
    Twofish* tf = ::new (storage) Twofish();
    ASSERT_TRUE(tf->setKey(key.data(), 32));
    ASSERT_GT(nonZero(), 4000);
    tf->~Twofish();
    // What may remain: the vtable pointer and the small fields.
    EXPECT_LE(nonZero(), 16);
}
