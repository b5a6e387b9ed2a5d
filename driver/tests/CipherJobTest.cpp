// The pieces of a long request's cipher work, shared between the worker and the helper.
#include "CipherJob.h"
#include "DriverFixture.h"

#include "cipher/BlockCipher.h"

#include "shared/CipherIds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace DriverTest {
namespace {

using Kind = Driver::CipherJob::Kind;

class CipherJobTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp ends the test before its body runs, so every test can rely on a
    // keyed AES-256 cipher.
    void SetUp() override {
        m_cipher = Driver::createCipher(CipherIds::Aes256);
        ASSERT_TRUE(m_cipher);
        uint8_t key[Driver::StoredKeyLength];
        fillPattern(key, sizeof(key), 3);
        ASSERT_TRUE(Driver::keyFromPassword(*m_cipher, "pieces", key));
    }

    // Takes every piece on this thread and a second one at once.
    void runOnTwoThreads() {
        // Both loops take pieces until takeNext returns false. The join comes before any caller
        // reads the job's result.
        std::thread helper([&] {
            while (m_job.takeNext()) {
            }
        });
        while (m_job.takeNext()) {
        }
        helper.join();
    }

    Driver::CipherPtr m_cipher;
    Driver::CipherJob m_job;
};

TEST_F(CipherJobTest, PiecesCoverTheRangeInWholePages) {
    for (uint32_t length :
         {512u, 16u * 1024, 300u * 1024, 1u << 20, (5u << 20) + 512, 0xFFFFFE00u}) {
        SCOPED_TRACE(length);
        uint8_t byte = 0;
        m_job.reset(Kind::Seal, *m_cipher, &byte, &byte, 0, length);
        EXPECT_EQ(m_job.pieceBytes() % 4096, 0u);
        EXPECT_GE(m_job.pieceBytes(), Driver::CipherJob::MinPieceBytes);
        EXPECT_LE(m_job.pieceCount(), Driver::CipherJob::MaxPieces);
        // The 64-bit products avoid overflow near 0xFFFFFE00. Together the two checks mean the
        // pieces cover the length and the last piece is not empty: with 64 KiB pieces, 300 KiB
        // needs 5 (320 KiB) and 4 would give only 256 KiB.
        EXPECT_GE(uint64_t(m_job.pieceCount()) * m_job.pieceBytes(), length);
        EXPECT_LT(uint64_t(m_job.pieceCount() - 1) * m_job.pieceBytes(), length);
    }
}

// Two takers at once give the one-call stored form, and opening it (apart or in place)
// gives the plain bytes back; the source of a seal is never changed.
TEST_F(CipherJobTest, TwoTakersGiveTheOneCallForm) {
    const uint64_t position = 123 * 512;
    for (uint32_t length : {300u * 1024, (1u << 20) + 4096}) {
        SCOPED_TRACE(length);
        AlignedBuffer plain(length), stored(length), opened(length);
        fillPattern(plain.data(), length, 11);
        std::vector<uint8_t> original(plain.data(), plain.data() + length);
        std::vector<uint8_t> expected(length);
        // A single sealSectors call at the same position gives the reference the split job must
        // match.
        ASSERT_TRUE(
            Driver::sealSectors(*m_cipher, plain.data(), expected.data(), position, length));
        // Repeating varies how timing divides the pieces between the two threads.
        for (int round = 0; round < 20; ++round) {
            // Clearing the output keeps a stale correct result from passing.
            std::memset(stored.data(), 0, length);
            m_job.reset(Kind::Seal, *m_cipher, plain.data(), stored.data(), position, length);
            runOnTwoThreads();
            ASSERT_FALSE(m_job.failed());
            ASSERT_EQ(std::memcmp(stored.data(), expected.data(), length), 0) << round;
            ASSERT_EQ(std::memcmp(plain.data(), original.data(), length), 0) << round;

            m_job.reset(Kind::Open, *m_cipher, stored.data(), opened.data(), position, length);
            runOnTwoThreads();
            ASSERT_EQ(std::memcmp(opened.data(), original.data(), length), 0) << round;

            // Opening with source and destination the same buffer checks the in-place case.
            m_job.reset(Kind::Open, *m_cipher, stored.data(), stored.data(), position, length);
            runOnTwoThreads();
            ASSERT_EQ(std::memcmp(stored.data(), original.data(), length), 0) << round;
        }
    }
}

TEST_F(CipherJobTest, ClosedJobHandsOutNoMorePieces) {
    const uint32_t length = 300 * 1024;
    AlignedBuffer plain(length), stored(length);
    m_job.reset(Kind::Seal, *m_cipher, plain.data(), stored.data(), 0, length);
    ASSERT_GT(m_job.pieceCount(), 2u);
    EXPECT_TRUE(m_job.takeNext());
    m_job.close();
    // Pieces remain, since more than two exist and only one was taken, yet close stops their
    // release; it does not count as a failure.
    EXPECT_FALSE(m_job.takeNext());
    EXPECT_FALSE(m_job.failed());
}

TEST_F(CipherJobTest, FailedPieceFailsTheJob) {
    // This cipher never gets a key, so each piece's cipher call is expected to fail.
    Driver::CipherPtr unkeyed = Driver::createCipher(CipherIds::Aes256);
    const uint32_t length = 64 * 1024;
    AlignedBuffer plain(length), stored(length);
    for (Kind kind : {Kind::Seal, Kind::Open}) {
        m_job.reset(kind, *unkeyed, plain.data(), stored.data(), 0, length);
        runOnTwoThreads();
        EXPECT_TRUE(m_job.failed());
        // The check after a reset with the keyed cipher shows that reset clears an earlier
        // failure.
        m_job.reset(kind, *m_cipher, plain.data(), stored.data(), 0, length);
        runOnTwoThreads();
        EXPECT_FALSE(m_job.failed());
    }
}

} // namespace
} // namespace DriverTest
