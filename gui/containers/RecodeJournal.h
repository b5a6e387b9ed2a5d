// The re-encryption journal: a file beside the container ("FILE.recode") that makes a cipher
// change survive a crash, a kill or a full disk.
//
// The data area is recoded in windows of up to 16 blocks of 1 MB. Before any sector of a window
// is written, a record holding two digests of every sector of the window (the form before and
// after) is written to the journal and flushed; the window's blocks are flushed to the container
// before the next record is written. So at any moment every block below the newest record's
// window is in the new form, every block above it in the old form, and each sector of the window
// is in one of the two forms its digests name (a torn write tears at a sector or page edge): a
// resume re-reads the window and recodes only the sectors still in the old form, and a rollback
// does the same in the other direction, window by window back to block 0. A sector matching
// neither digest means damage; the change stops instead of guessing.
//
// Records alternate between two slots of the file with a rising sequence number and a digest, so
// a record torn by a crash is ignored and the one before it still holds. The head and both slots
// are kept twice, so one damaged byte loses nothing; and the container's header keeps a progress
// mark (ContainerProgress.h) that tells a journal older than the container's state. The journal is made in
// full under a temporary name (its space reserved) and renamed into place, so it exists either
// complete or not at all; it is removed once the new key slot is in the header.
//
// The head keeps the key slot as it was (sealed), the slot to be written at the end (sealed as
// the header will hold it) and the same slot sealed with the password the data is recoded with:
// a resume must be given that password, and takes the key from there. No key is stored openly.
#pragma once

#include "shared/KeySlot.h"

#include <cstdint>
#include <string>
#include <vector>

namespace PelkContainers {

constexpr uint32_t RecodeBlockBytes = 1048576;
constexpr uint32_t JournalWindowBlocks = 16;
constexpr uint32_t SectorsPerBlock = RecodeBlockBytes / 512;

enum class tRecodeDirection : uint32_t { Forward = 1, Rollback = 2 };
enum class tRecodePhase : uint32_t { Running = 0, DataDone = 1 };

struct tJournalHead {
    int32_t slotIndex = 0;
    uint32_t fromCipher = 0; // the slot's cipher before the change
    uint32_t toCipher = 0;
    uint64_t dataOffset = 0;
    uint64_t dataSize = 0;
    uint8_t originalSlot[Qvc::SlotSize] = {}; // sealed, as the header held it
    uint8_t targetSlot[Qvc::SlotSize] = {};   // sealed, as the header will hold it
    uint8_t recodeSlot[Qvc::SlotSize] = {};   // the target slot sealed with the recode password
    // Names this change in the progress mark it keeps in the container's header; 0 for a
    // journal of an earlier build, which keeps none.
    uint64_t journalId = 0;
    // The header's reserved tail before the change, put back when it ends.
    uint8_t originalTail[Qvc::ReservedTailSize] = {};

    uint64_t blockCount() const { return (dataSize + RecodeBlockBytes - 1) / RecodeBlockBytes; }
    uint32_t blockLength(uint64_t block) const;
};

struct tJournalRecord {
    uint64_t sequence = 0;
    tRecodeDirection direction = tRecodeDirection::Forward;
    tRecodePhase phase = tRecodePhase::Running;
    uint64_t windowStart = 0; // in blocks
    uint32_t windowCount = 0;
    // Per sector of the window: the form it is recoded from, and the form it becomes.
    std::vector<uint64_t> fromDigests;
    std::vector<uint64_t> toDigests;

    uint64_t windowEnd() const { return windowStart + windowCount; }
};

class CRecodeJournal final {
public:
    static std::string pathFor(const std::string& container);
    static bool exists(const std::string& container);

    CRecodeJournal() = default;
    CRecodeJournal(const CRecodeJournal&) = delete;
    CRecodeJournal& operator=(const CRecodeJournal&) = delete;
    ~CRecodeJournal();

    // Writes the journal complete with its first record, or nothing (errno tells why).
    bool create(const std::string& container, const tJournalHead& head,
                const tJournalRecord& first);
    // Reads the head and the newest intact record. False: no journal, or a damaged one
    // (damaged() tells which).
    bool open(const std::string& container);
    bool damaged() const { return m_damaged; }

    const tJournalHead& head() const { return m_head; }
    const tJournalRecord& latest() const { return m_latest; }

    // Writes record as the next one (its sequence is set) and flushes it.
    bool append(tJournalRecord& record);
    // Removes the journal for good (the directory entry is flushed too).
    bool remove();

private:
    bool writeRecordAt(const tJournalRecord& record);
    bool readRecord(int slot, uint64_t copy, tJournalRecord& record) const;

    std::string m_path;
    int m_fd = -1;
    bool m_damaged = false;
    tJournalHead m_head;
    tJournalRecord m_latest;
};

// Flushes the directory that holds path, so a rename or unlink there is durable.
bool syncDirectoryOf(const std::string& path);

} // namespace PelkContainers
