/*
 * Checks Sha256 against the known-answer vectors in sha256.vec and against Crypto++'s SHA-256,
 * used as an oracle. The message is hashed in one call, through one update per repeated unit, and
 * through randomly sized updates. The ShaPath fixture runs each test once with Path::Portable and
 * once with Path::Instructions, and skips the second when hasShaNi() is false. A separate test
 * hashes the same random messages under each path and requires equal digests.
 */
#include "cipher/sha256/Sha256.h"
#include "CipherTestSupport.h"
#include "VectorFile.h"
#include "cipher/CpuFeatures.h"

#include <cryptopp/sha.h>
#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace TestSupport;
using Driver::Sha256;
namespace Cpu = Driver::CpuFeatures;

namespace {

Bytes toBytes(const Sha256::Digest& d) {
    return Bytes(d.begin(), d.end());
}

Bytes oracle(const Bytes& message) {
    Bytes d(CryptoPP::SHA256::DIGESTSIZE);
    CryptoPP::SHA256().CalculateDigest(d.data(), message.data(), message.size());
    return d;
}

// Hashes the message in pieces cut at random points (some of them empty).
Bytes hashInPieces(std::mt19937& rng, const Bytes& message) {
    Sha256 hash;
    size_t at = 0;
    while (at < message.size()) {
        // rng() % 150 can be 0, so some updates are empty; the min clamps the last piece to what
        // remains. For example, with 30 bytes left and a draw of 170, 170 % 150 = 20 bytes are
        // fed.
        size_t piece = std::min<size_t>(message.size() - at, rng() % 150);
        hash.update(message.data() + at, piece);
        at += piece;
    }
    return toBytes(hash.finish());
}

class ShaPath : public testing::TestWithParam<Path> {
protected:
    void SetUp() override {
        if (GetParam() == Path::Instructions && !Cpu::hasShaNi())
            GTEST_SKIP() << "no SHA instructions on this processor";
    }

    PathChoice m_path{GetParam()};
    // A fixed seed makes every random length and message repeat from run to run.
    std::mt19937 m_rng{1802};
};

INSTANTIATE_TEST_SUITE_P(BothPaths, ShaPath, testing::Values(Path::Portable, Path::Instructions),
                         pathName);

} // namespace

TEST_P(ShaPath, KnownAnswersWholeAndPiecewise) {
    auto vectors = TestSupport::loadVectors("sha256.vec", "SHA-256");
    ASSERT_EQ(vectors.size(), 4u);
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.where());
        const Bytes unit = v.bytes("Msg");
        // Without a Repeat field the message is Msg once; otherwise it is Msg joined to itself
        // Repeat times.
        const uint64_t repeat = v.has("Repeat") ? v.number("Repeat") : 1;
        Bytes message;
        for (uint64_t i = 0; i < repeat; ++i)
            message.insert(message.end(), unit.begin(), unit.end());
        const Bytes expected = v.bytes("Digest");

        EXPECT_EQ(toBytes(Sha256::digest(message.data(), message.size())), expected);
        // One update per unit checks buffering whenever a unit's length does not divide the
        // 64-byte block.
        Sha256 perUnit;
        for (uint64_t i = 0; i < repeat; ++i)
            perUnit.update(unit.data(), unit.size());
        EXPECT_EQ(toBytes(perUnit.finish()), expected);
    }
}

TEST_P(ShaPath, MatchesCryptoppAcrossPaddingBoundariesAndSplitUpdates) {
    // SHA-256 padding needs 9 bytes, so 55 is the longest message that fits in one 64-byte block
    // and 56 needs two; the other fixed lengths probe the same edges one and two blocks later.
    std::vector<size_t> lengths = {0,   1,   55,  56,  57,  63,  64,  65,   111,  112,
                                   119, 120, 127, 128, 129, 191, 192, 1000, 4099, 65536};
    for (int i = 0; i < 300; ++i)
        lengths.push_back(m_rng() % 3000);
    for (size_t length : lengths) {
        SCOPED_TRACE("length " + std::to_string(length));
        const Bytes message = randomBytes(m_rng, length);
        const Bytes expected = oracle(message);
        ASSERT_EQ(toBytes(Sha256::digest(message.data(), message.size())), expected);
        ASSERT_EQ(hashInPieces(m_rng, message), expected);
    }
}

TEST_P(ShaPath, FinishStartsOver) {
    Sha256 hash;
    const Bytes partial = randomBytes(m_rng, 70); // leaves bytes buffered
    hash.update(partial.data(), partial.size());
    EXPECT_EQ(toBytes(hash.finish()), oracle(partial));
    // A second finish with no update between must give the empty-message digest, which shows
    // finish resets the state.
    EXPECT_EQ(toBytes(hash.finish()), oracle({}));
    hash.update("abc", 3);
    EXPECT_EQ(toBytes(hash.finish()), oracle({'a', 'b', 'c'}));
}

TEST(ShaPaths, InstructionsMatchPortable) {
    {
        PathChoice probe(Path::Instructions);
        if (!Cpu::hasShaNi())
            GTEST_SKIP() << "no SHA instructions on this processor";
    }
    std::mt19937 rng(99);
    for (int i = 0; i < 300; ++i) {
        // The first 250 messages are under 600 bytes; the last 50 are up to 19999.
        const Bytes message = randomBytes(rng, rng() % (i < 250 ? 600 : 20000));
        SCOPED_TRACE("length " + std::to_string(message.size()));
        Sha256::Digest portable, instructions;
        {
            PathChoice p(Path::Portable);
            portable = Sha256::digest(message.data(), message.size());
        }
        {
            PathChoice p(Path::Instructions);
            instructions = Sha256::digest(message.data(), message.size());
        }
        ASSERT_EQ(portable, instructions);
    }
}
