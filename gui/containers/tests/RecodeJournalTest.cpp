// The re-encryption journal on its own: it exists whole or not at all, a torn newest record
// gives way to the one before it, and a damaged head is told from a missing journal.
#include "RecodeJournal.h"
#include "SectorDigest.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

using namespace PelkContainers;

class RecodeJournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_container = m_dir.file("c.qvc");
        std::ofstream(m_container) << "container";
        m_head.slotIndex = 2;
        m_head.fromCipher = 1;
        m_head.toCipher = 7;
        m_head.dataOffset = 512;
        m_head.dataSize = 40ull << 20; // 40 blocks: windows of 16, 16 and 8
        for (size_t i = 0; i < Qvc::SlotSize; ++i)
            m_head.targetSlot[i] = static_cast<uint8_t>(i);
        m_head.journalId = 0x1122334455667788;
    }

    static tJournalRecord window(uint64_t start, uint32_t count, uint64_t seed) {
        tJournalRecord record;
        record.windowStart = start;
        record.windowCount = count;
        for (size_t i = 0; i < count * size_t{SectorsPerBlock}; ++i) {
            record.fromDigests.push_back(seed * 1000003 + i);
            record.toDigests.push_back(~(seed * 1000003 + i));
        }
        return record;
    }

    // Flips one byte of the journal file at offset.
    void damage(uint64_t offset) {
        std::fstream file(CRecodeJournal::pathFor(m_container),
                          std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(static_cast<std::streamoff>(offset));
        char byte = 0;
        file.read(&byte, 1);
        file.seekp(static_cast<std::streamoff>(offset));
        byte = static_cast<char>(byte ^ 0x40);
        file.write(&byte, 1);
    }

    ContainersTest::TempDir m_dir;
    std::string m_container;
    tJournalHead m_head;
};

TEST_F(RecodeJournalTest, RecordsRoundTripAndTheNewestIntactOneWins) {
    CRecodeJournal journal;
    ASSERT_TRUE(journal.create(m_container, m_head, tJournalRecord{}));
    EXPECT_FALSE(std::filesystem::exists(CRecodeJournal::pathFor(m_container) + ".new"));
    EXPECT_EQ(m_head.blockCount(), 40u);
    EXPECT_EQ(m_head.blockLength(39), 1048576u);
    EXPECT_EQ(m_head.blockLength(40), 0u);

    tJournalRecord first = window(0, 16, 1);
    ASSERT_TRUE(journal.append(first));
    tJournalRecord second = window(16, 16, 2);
    second.direction = tRecodeDirection::Rollback;
    ASSERT_TRUE(journal.append(second));
    EXPECT_EQ(second.sequence, 2u);

    struct Case {
        const char* what;
        std::vector<uint64_t> damagedAt;
        uint64_t sequence;
        uint64_t windowStart;
    };
    // Records alternate: sequence 2 is in the first record slot (after the 4096-byte head).
    // The head and both slots are kept twice; the second copy starts at Copy.
    const uint64_t record = (64 + 2 * 16 * 2048 * 8 + 4095) / 4096 * 4096;
    const uint64_t copy = 4096 + 2 * record;
    const Case cases[] = {
        {"both intact", {}, 2, 16},
        {"one byte of the newest flipped in its digests", {4096 + 64 + 123 * 8}, 2, 16},
        {"one byte of the newest's copy flipped", {copy + 4096 + 20}, 2, 16},
        {"newest torn in its digests in both copies",
         {4096 + 64 + 123 * 8, copy + 4096 + 64 + 9 * 8},
         1,
         0},
        {"newest torn in its head in both copies", {4096 + 20, copy + 4096 + 20}, 1, 0},
        {"the head's first copy damaged", {40}, 2, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint64_t at : c.damagedAt)
            damage(at);
        CRecodeJournal reopened;
        ASSERT_TRUE(reopened.open(m_container));
        EXPECT_EQ(reopened.latest().sequence, c.sequence);
        EXPECT_EQ(reopened.latest().windowStart, c.windowStart);
        const tJournalRecord& expected = c.sequence == 2 ? second : first;
        EXPECT_EQ(reopened.latest().direction, expected.direction);
        EXPECT_EQ(reopened.latest().fromDigests, expected.fromDigests);
        EXPECT_EQ(reopened.latest().toDigests, expected.toDigests);
        EXPECT_EQ(reopened.head().slotIndex, 2);
        EXPECT_EQ(reopened.head().toCipher, 7u);
        EXPECT_EQ(0, std::memcmp(reopened.head().targetSlot, m_head.targetSlot, Qvc::SlotSize));
        EXPECT_EQ(reopened.head().journalId, m_head.journalId);
        for (uint64_t at : c.damagedAt)
            damage(at); // undo for the next case
    }
}

TEST_F(RecodeJournalTest, ADamagedHeadIsToldFromAMissingJournal) {
    CRecodeJournal missing;
    EXPECT_FALSE(missing.open(m_container));
    EXPECT_FALSE(missing.damaged());
    EXPECT_FALSE(CRecodeJournal::exists(m_container));

    CRecodeJournal journal;
    ASSERT_TRUE(journal.create(m_container, m_head, tJournalRecord{}));
    EXPECT_TRUE(CRecodeJournal::exists(m_container));
    // Inside the head's fields, in both copies of it.
    const uint64_t copy = 4096 + 2 * ((64 + 2 * 16 * 2048 * 8 + 4095) / 4096 * 4096);
    damage(40);
    damage(copy + 40);
    CRecodeJournal damaged;
    EXPECT_FALSE(damaged.open(m_container));
    EXPECT_TRUE(damaged.damaged());
    damage(40);
    damage(copy + 40);
    CRecodeJournal whole;
    ASSERT_TRUE(whole.open(m_container));
    EXPECT_TRUE(whole.remove());
    EXPECT_FALSE(CRecodeJournal::exists(m_container));
}

// The digests must tell apart the forms a torn sector can take.
TEST(SectorDigestTest, EveryByteOfASectorCounts) {
    uint8_t sector[SectorBytes] = {};
    const uint64_t zero = sectorDigest(sector);
    for (size_t at : {size_t{0}, size_t{7}, size_t{8}, size_t{255}, size_t{256}, size_t{511}}) {
        sector[at] = 1;
        EXPECT_NE(sectorDigest(sector), zero) << at;
        sector[at] = 0;
    }
    // Half of one form and half of another matches neither.
    uint8_t other[SectorBytes];
    for (size_t i = 0; i < SectorBytes; ++i)
        other[i] = static_cast<uint8_t>(i * 7 + 3);
    uint8_t torn[SectorBytes] = {};
    std::memcpy(torn, other, SectorBytes / 2);
    EXPECT_NE(sectorDigest(torn), zero);
    EXPECT_NE(sectorDigest(torn), sectorDigest(other));
}

// A journal left by an earlier build is resumed by comparing its digests with fresh ones: the
// digest of a sector never changes between builds.
TEST(SectorDigestTest, ASectorsDigestIsTheOneEarlierBuildsRecorded) {
    uint8_t zero[SectorBytes] = {};
    uint8_t pattern[SectorBytes];
    for (size_t i = 0; i < SectorBytes; ++i)
        pattern[i] = static_cast<uint8_t>(i * 7 + 1);
    EXPECT_EQ(sectorDigest(zero), 0x023db705514e465bu);
    EXPECT_EQ(sectorDigest(pattern), 0xc68b3005ee3da765u);
}

} // namespace
