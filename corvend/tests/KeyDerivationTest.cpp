// HMAC-SHA256, PBKDF2 and the cached per-password seal key, against Crypto++ as the oracle.
#include "Hmac.h"
#include "SealKey.h"
#include "TestSupport.h"

#include <cryptopp/hmac.h>
#include <cryptopp/pwdbased.h>
#include <cryptopp/sha.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Crypto++ computes the reference HMAC-SHA256 so the library's own implementation is compared
// against an independent one.
Bytes oracleHmac(const std::string& key, const std::string& message) {
    CryptoPP::HMAC<CryptoPP::SHA256> mac(reinterpret_cast<const CryptoPP::byte*>(key.data()),
                                         key.size());
    Bytes out(mac.DigestSize());
    mac.CalculateDigest(out.data(), reinterpret_cast<const CryptoPP::byte*>(message.data()),
                        message.size());
    return out;
}

Bytes oraclePbkdf2(const std::string& password, const std::string& salt, uint32_t iterations,
                   size_t length) {
    CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA256> kdf;
    Bytes out(length);
    // The third argument 0 is the purpose byte, which PBKDF2 ignores.
    kdf.DeriveKey(out.data(), out.size(), 0,
                  reinterpret_cast<const CryptoPP::byte*>(password.data()), password.size(),
                  reinterpret_cast<const CryptoPP::byte*>(salt.data()), salt.size(), iterations);
    return out;
}

TEST(Hmac, MatchesOracleForKeysShorterEqualAndLongerThanABlock) {
    const std::string message = "The quick brown fox jumps over the lazy dog";
    // The lengths straddle SHA-256's 64-byte block: HMAC hashes keys longer than a block and
    // zero-pads shorter ones, so 63, 64 and 65 take each path, and 0 covers the empty key.
    for (const size_t keyLength : {0u, 1u, 32u, 63u, 64u, 65u, 200u}) {
        const std::string key(keyLength, 'k');
        Bytes out(Corvend::MacLength);
        Corvend::HmacSha256 mac(key.data(), key.size());
        mac.mac(message.data(), message.size(), out.data());
        EXPECT_EQ(out, oracleHmac(key, message)) << "key length " << keyLength;
    }
}

TEST(Hmac, TwoPartsEqualTheirConcatenationAndTheObjectIsReusable) {
    Corvend::HmacSha256 mac("key", 3);
    Bytes joined(32), split(32);
    mac.mac("hello world", 11, joined.data());
    // The two-part overload must equal the MAC of the joined buffer; this is the second call on
    // the same object, so a state left over from the first call would change the result.
    mac.mac("hello ", 6, "world", 5, split.data());
    EXPECT_EQ(joined, split);
    EXPECT_EQ(joined, oracleHmac("key", "hello world"));
}

TEST(Pbkdf2, MatchesOracle) {
    struct Case {
        std::string password;
        std::string salt;
        uint32_t iterations;
        size_t length;
    };
    // With 32-byte SHA-256 blocks, a 64-byte output needs two PBKDF2 blocks, 20 bytes truncates
    // one block, and a 100-byte password exceeds the 64-byte HMAC block.
    const Case cases[] = {
        {"password", "salt", 1, 32},
        {"password", "salt", 2, 32},
        {"password", "salt", 4096, 32},
        {"passwd", "salt", 1, 64},        // two output blocks
        {"pass\0word", "sa\0lt", 10, 20}, // a partial block
        {"", "Quorlin key slot seal 1", 100, 32},
        {std::string(100, 'p'), "salt", 3, 48}, // a password longer than a block
    };
    for (const Case& c : cases) {
        Bytes out(c.length);
        Corvend::pbkdf2HmacSha256(c.password.data(), c.password.size(), c.salt.data(),
                                  c.salt.size(), c.iterations, out.data(), out.size());
        EXPECT_EQ(out, oraclePbkdf2(c.password, c.salt, c.iterations, c.length))
            << c.password.size() << "-byte password, " << c.iterations << " iterations";
    }
}

TEST(SealKey, RealIterationCountIsAtLeastTheChosenOneAndMatchesOracle) {
    // Passing 0 restores the built-in iteration count, and the cache is cleared so that the
    // derivation below runs at that count instead of returning a key cached at another count.
    Corvend::setSealKeyIterationsForTesting(0);
    Corvend::clearSealKeyCache();
    ASSERT_EQ(Corvend::sealKeyIterations(), Corvend::SealKeyIterations);
    // This sets a lower bound on the shipped iteration count, checked once here so that the other
    // tests can use the fast count.
    EXPECT_GE(Corvend::SealKeyIterations, 600000u);

    Corvend::SealKey key;
    Corvend::deriveSealKey("correct horse", key);
    const Bytes expected = oraclePbkdf2("correct horse", Corvend::SealSalt,
                                        Corvend::SealKeyIterations, Corvend::SealKeyLength);
    EXPECT_EQ(Bytes(key.begin(), key.end()), expected);
    Corvend::clearSealKeyCache();
}

// FastDerivation sets 64 iterations and clears the cache before and after each test, so every test
// starts with an empty cache and derives quickly.
class SealKeyCache : public CorvendTest::FastDerivation {};

TEST_F(SealKeyCache, SamePasswordDerivesOnceDifferentPasswordsEachDerive) {
    const uint64_t before = Corvend::sealKeyDerivationCount();
    Corvend::SealKey first, again, other;
    Corvend::deriveSealKey("alpha", first);
    Corvend::deriveSealKey("alpha", again);
    // sealKeyDerivationCount counts only real derivations, so a difference of 1 after two calls
    // shows that the second key came from the cache.
    EXPECT_EQ(Corvend::sealKeyDerivationCount() - before, 1u);
    EXPECT_EQ(first, again);

    Corvend::deriveSealKey("beta", other);
    EXPECT_EQ(Corvend::sealKeyDerivationCount() - before, 2u);
    EXPECT_NE(first, other);
}

TEST_F(SealKeyCache, ClearingForgetsEveryKey) {
    Corvend::SealKey key;
    Corvend::deriveSealKey("alpha", key);
    Corvend::clearSealKeyCache();
    const uint64_t before = Corvend::sealKeyDerivationCount();
    Corvend::deriveSealKey("alpha", key);
    EXPECT_EQ(Corvend::sealKeyDerivationCount() - before, 1u);
}

TEST_F(SealKeyCache, AnIterationChangeIsNotServedFromTheCache) {
    Corvend::SealKey fast, slower;
    Corvend::deriveSealKey("alpha", fast);
    // The cache must take the iteration count into account: the same password at 65 iterations has
    // to be derived anew and must give a different key.
    Corvend::setSealKeyIterationsForTesting(TestIterations + 1);
    Corvend::deriveSealKey("alpha", slower);
    EXPECT_NE(fast, slower);
}

TEST_F(SealKeyCache, MorePasswordsThanEntriesStillGiveTheRightKeys) {
    // Evicted entries are derived again, never confused with another password's key.
    std::vector<Corvend::SealKey> keys(20);
    for (size_t i = 0; i < keys.size(); ++i)
        Corvend::deriveSealKey(("password " + std::to_string(i)).c_str(), keys[i]);
    for (size_t i = 0; i < keys.size(); ++i) {
        Corvend::SealKey again;
        Corvend::deriveSealKey(("password " + std::to_string(i)).c_str(), again);
        const Bytes expected = oraclePbkdf2("password " + std::to_string(i), Corvend::SealSalt,
                                            TestIterations, Corvend::SealKeyLength);
        EXPECT_EQ(Bytes(again.begin(), again.end()), expected) << i;
    }
}

TEST_F(SealKeyCache, NullIsTheEmptyPassword) {
    Corvend::SealKey fromNull, fromEmpty;
    // A null password must derive the same key as "".
    Corvend::deriveSealKey(nullptr, fromNull);
    Corvend::deriveSealKey("", fromEmpty);
    EXPECT_EQ(fromNull, fromEmpty);
}

} // namespace
