/*
 * Keeps a crash-safe record of a container's cipher change in a file beside it. The file holds a
 * head describing the change and two alternating record slots, the whole stored twice, and each
 * part carries a digest so damaged bytes are recognised. create writes a complete journal under a
 * temporary name and renames it into place without replacing another journal. open reads back the
 * head and the newest intact record, append writes the next record into the slot matching its
 * sequence's parity, and remove deletes the file. Every durable step is followed by fdatasync or a
 * folder sync before the next one.
 */
#include "RecodeJournal.h"

#include "FileHandle.h"
#include "SectorDigest.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace PelkContainers {

namespace {

constexpr char Magic[8] = {'Q', 'R', 'E', 'C', 'O', 'D', 'E', '1'};
constexpr size_t HeadBytes = 4096;
constexpr size_t RecordHeadBytes = 64;
constexpr size_t DigestsPerWindow = JournalWindowBlocks * SectorsPerBlock;
// Each record holds a 64-byte head and two digest arrays, rounded up to whole 4096-byte pages;
// with 256 digests per window that is 64 + 4096 bytes, so 8192.
constexpr size_t RecordBytes =
    (RecordHeadBytes + 2 * DigestsPerWindow * sizeof(uint64_t) + 4095) / 4096 * 4096;
// The head and both record slots, then a copy of the same: a byte damaged in one copy leaves
// the other. Journals of earlier builds end after the first copy.
constexpr size_t CopyBytes = HeadBytes + 2 * RecordBytes;
constexpr size_t JournalBytes = 2 * CopyBytes;

// The head as stored: fixed offsets, little-endian, padded to 4096 bytes.
struct tStoredHead {
    char magic[8];
    uint64_t digest; // over the bytes after this field
    int32_t slotIndex;
    uint32_t fromCipher;
    uint32_t toCipher;
    uint32_t windowBlocks;
    uint64_t dataOffset;
    uint64_t dataSize;
    uint8_t originalSlot[Qvc::SlotSize];
    uint8_t targetSlot[Qvc::SlotSize];
    uint8_t recodeSlot[Qvc::SlotSize];
    // Zero in journals of earlier builds (the container then keeps no progress mark).
    uint64_t journalId;
    uint8_t originalTail[Qvc::ReservedTailSize];
};
static_assert(sizeof(tStoredHead) <= HeadBytes);

struct tStoredRecordHead {
    uint64_t sequence;
    uint64_t digest; // over the whole record with this field zero
    uint32_t direction;
    uint32_t phase;
    uint64_t windowStart;
    uint32_t windowCount;
    // The fields above take 36 bytes, and the padding brings the head to 64.
    uint8_t unused[RecordHeadBytes - 36];
};
static_assert(sizeof(tStoredRecordHead) == RecordHeadBytes);

// Reserves the journal's whole size now, so that a full disk stops the change before it starts.
bool reserve(int fd) {
    // fallocate reserves blocks without writing them; only on file systems that lack it are zeros
    // written, in RecordBytes pieces with a shorter last one.
    if (::fallocate(fd, 0, 0, JournalBytes) == 0)
        return true;
    if (errno != EOPNOTSUPP && errno != ENOSYS)
        return false;
    std::vector<uint8_t> zeros(RecordBytes, 0);
    for (uint64_t offset = 0; offset < JournalBytes; offset += zeros.size()) {
        const size_t length = std::min<uint64_t>(zeros.size(), JournalBytes - offset);
        if (!writeAllAt(fd, zeros.data(), length, offset))
            return false;
    }
    return true;
}

std::vector<uint8_t> encodeRecord(const tJournalRecord& record) {
    std::vector<uint8_t> bytes(RecordBytes, 0);
    tStoredRecordHead head{};
    head.sequence = record.sequence;
    head.direction = static_cast<uint32_t>(record.direction);
    head.phase = static_cast<uint32_t>(record.phase);
    head.windowStart = record.windowStart;
    head.windowCount = record.windowCount;
    std::memcpy(bytes.data(), &head, sizeof head);
    // Records of the start and end phases carry no digests: their vectors may have no storage.
    const auto copyDigests = [](uint8_t* to, const std::vector<uint64_t>& from) {
        if (!from.empty())
            std::memcpy(to, from.data(),
                        std::min(from.size(), DigestsPerWindow) * sizeof(uint64_t));
    };
    uint8_t* digests = bytes.data() + RecordHeadBytes;
    copyDigests(digests, record.fromDigests);
    copyDigests(digests + DigestsPerWindow * sizeof(uint64_t), record.toDigests);
    // The digest is taken while the head's digest field is still zero, then the head is copied in
    // again with the digest set.
    head.digest = bytesDigest(bytes.data(), bytes.size());
    std::memcpy(bytes.data(), &head, sizeof head);
    return bytes;
}

// An existing journal is never replaced: it is another change's (EEXIST).
bool renameWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: a hard link fails the same way on an existing name.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}

} // namespace

uint32_t tJournalHead::blockLength(uint64_t block) const {
    const uint64_t start = block * RecodeBlockBytes;
    // The last block may be short and blocks past the end are empty: were blocks 1 MiB with 2.5
    // MiB of data, block 2 would be 0.5 MiB long and block 3 would be 0.
    return start >= dataSize
               ? 0
               : static_cast<uint32_t>(std::min<uint64_t>(RecodeBlockBytes, dataSize - start));
}

std::string CRecodeJournal::pathFor(const std::string& container) {
    return container + ".recode";
}

bool CRecodeJournal::exists(const std::string& container) {
    struct stat info {};
    // lstat means a journal name that is a link, even a dangling one, counts as existing.
    return ::lstat(pathFor(container).c_str(), &info) == 0;
}

bool syncDirectoryOf(const std::string& path) {
    std::filesystem::path parent = std::filesystem::absolute(path).parent_path();
    const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

CRecodeJournal::~CRecodeJournal() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CRecodeJournal::create(const std::string& container, const tJournalHead& head,
                            const tJournalRecord& first) {
    m_path = pathFor(container);
    const std::string temporary = m_path + ".new";
    // The container is held exclusively: a temporary journal left here is a dead run's.
    ::unlink(temporary.c_str());
    const int fd =
        ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // Restores errno after the cleanup, so the caller sees the failure that caused it.
    auto abandon = [&] {
        const int saved = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        errno = saved;
        return false;
    };
    tStoredHead stored{};
    std::memcpy(stored.magic, Magic, sizeof Magic);
    stored.slotIndex = head.slotIndex;
    stored.fromCipher = head.fromCipher;
    stored.toCipher = head.toCipher;
    stored.windowBlocks = JournalWindowBlocks;
    stored.dataOffset = head.dataOffset;
    stored.dataSize = head.dataSize;
    std::memcpy(stored.originalSlot, head.originalSlot, Qvc::SlotSize);
    std::memcpy(stored.targetSlot, head.targetSlot, Qvc::SlotSize);
    std::memcpy(stored.recodeSlot, head.recodeSlot, Qvc::SlotSize);
    stored.journalId = head.journalId;
    std::memcpy(stored.originalTail, head.originalTail, Qvc::ReservedTailSize);
    std::vector<uint8_t> headBytes(HeadBytes, 0);
    std::memcpy(headBytes.data(), &stored, sizeof stored);
    // The digest covers everything after the magic and digest fields, which take the first 16
    // bytes.
    stored.digest = bytesDigest(headBytes.data() + 16, HeadBytes - 16);
    std::memcpy(headBytes.data(), &stored, sizeof stored);

    // m_fd must be set before writeRecordAt, which writes through it; it is reset on each failure
    // so the destructor does not close the descriptor that abandon closes.
    m_fd = fd;
    m_head = head;
    m_latest = first;
    // The head goes into both copies and the first record into both copies of its slot, all synced
    // before the journal appears under its real name.
    if (!reserve(fd) || !writeAllAt(fd, headBytes.data(), headBytes.size(), 0) ||
        !writeAllAt(fd, headBytes.data(), headBytes.size(), CopyBytes) ||
        !writeRecordAt(m_latest) || ::fdatasync(fd) != 0) {
        m_fd = -1;
        return abandon();
    }
    if (!renameWithoutReplacing(temporary, m_path)) {
        m_fd = -1;
        return abandon();
    }
    // Without the folder sync the rename might not survive a crash; on failure the renamed journal
    // is removed as well, since abandon deletes only the temporary name.
    if (!syncDirectoryOf(m_path)) {
        m_fd = -1;
        const int saved = errno;
        ::unlink(m_path.c_str());
        errno = saved;
        return abandon();
    }
    return true;
}

bool CRecodeJournal::open(const std::string& container) {
    m_path = pathFor(container);
    m_damaged = false;
    // O_NOFOLLOW refuses a journal name that is a symbolic link.
    const int fd = ::open(m_path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
    std::vector<uint8_t> headBytes(HeadBytes);
    tStoredHead stored{};
    // A head counts only with the right magic, a matching digest, this build's window size and a
    // slot index within range; when the first copy fails, stored holds the second.
    const auto intactHead = [&](uint64_t offset) {
        if (!readAllAt(fd, headBytes.data(), headBytes.size(), offset))
            return false;
        std::memcpy(&stored, headBytes.data(), sizeof stored);
        return std::memcmp(stored.magic, Magic, sizeof Magic) == 0 &&
               stored.digest == bytesDigest(headBytes.data() + 16, HeadBytes - 16) &&
               stored.windowBlocks == JournalWindowBlocks && stored.slotIndex >= 0 &&
               stored.slotIndex < Qvc::SlotCount;
    };
    // The second copy is read only when the first is damaged.
    if (!intactHead(0) && !intactHead(CopyBytes)) {
        m_damaged = true;
        return false;
    }
    // m_head is filled before any record is read, because readRecord checks windows against its
    // block count.
    m_head.slotIndex = stored.slotIndex;
    m_head.fromCipher = stored.fromCipher;
    m_head.toCipher = stored.toCipher;
    m_head.dataOffset = stored.dataOffset;
    m_head.dataSize = stored.dataSize;
    std::memcpy(m_head.originalSlot, stored.originalSlot, Qvc::SlotSize);
    std::memcpy(m_head.targetSlot, stored.targetSlot, Qvc::SlotSize);
    std::memcpy(m_head.recodeSlot, stored.recodeSlot, Qvc::SlotSize);
    m_head.journalId = stored.journalId;
    std::memcpy(m_head.originalTail, stored.originalTail, Qvc::ReservedTailSize);

    // Per slot the first intact copy; a slot's copies hold the same record, or the copy
    // written last holds the newer one.
    tJournalRecord records[2];
    bool intact[2];
    for (int slot = 0; slot < 2; ++slot) {
        tJournalRecord copy;
        intact[slot] = readRecord(slot, 0, records[slot]);
        // The second copy replaces the first when the first is damaged or the second carries a
        // higher sequence.
        if (readRecord(slot, CopyBytes, copy) &&
            (!intact[slot] || copy.sequence > records[slot].sequence)) {
            records[slot] = std::move(copy);
            intact[slot] = true;
        }
    }
    if (!intact[0] && !intact[1]) {
        m_damaged = true;
        return false;
    }
    // Two intact slots never tie, since sequences in slot 0 are even and those in slot 1 are odd.
    const int newest = !intact[1]   ? 0
                       : !intact[0] ? 1
                                    : (records[1].sequence > records[0].sequence ? 1 : 0);
    m_latest = std::move(records[newest]);
    return true;
}

bool CRecodeJournal::readRecord(int slot, uint64_t copy, tJournalRecord& record) const {
    std::vector<uint8_t> bytes(RecordBytes);
    if (!readAllAt(m_fd, bytes.data(), bytes.size(), copy + HeadBytes + slot * RecordBytes))
        return false;
    tStoredRecordHead head{};
    std::memcpy(&head, bytes.data(), sizeof head);
    const uint64_t digest = head.digest;
    head.digest = 0;
    std::memcpy(bytes.data(), &head, sizeof head);
    // Besides the digest, a record must sit in the slot its sequence's parity names, keep to the
    // window size, name a known direction and phase, and end within the head's block count.
    if (digest != bytesDigest(bytes.data(), bytes.size()) ||
        head.sequence % 2 != static_cast<uint64_t>(slot) ||
        head.windowCount > JournalWindowBlocks || (head.direction != 1 && head.direction != 2) ||
        head.phase > 1 || head.windowStart + head.windowCount > m_head.blockCount())
        return false;
    record.sequence = head.sequence;
    record.direction = static_cast<tRecodeDirection>(head.direction);
    record.phase = static_cast<tRecodePhase>(head.phase);
    record.windowStart = head.windowStart;
    record.windowCount = head.windowCount;
    // Only the digests for windowCount blocks are read back; the rest of each stored array is
    // ignored.
    const size_t count = static_cast<size_t>(head.windowCount) * SectorsPerBlock;
    record.fromDigests.resize(count);
    record.toDigests.resize(count);
    if (count != 0) {
        const uint8_t* digests = bytes.data() + RecordHeadBytes;
        std::memcpy(record.fromDigests.data(), digests, count * sizeof(uint64_t));
        std::memcpy(record.toDigests.data(), digests + DigestsPerWindow * sizeof(uint64_t),
                    count * sizeof(uint64_t));
    }
    return true;
}

// The first copy is written before the second: a crash tears at most the one in flight.
bool CRecodeJournal::writeRecordAt(const tJournalRecord& record) {
    const std::vector<uint8_t> bytes = encodeRecord(record);
    // Sequence parity picks the slot: after record 5 in slot 1, record 6 overwrites record 4 in
    // slot 0, so a tear while writing 6 still leaves 5 intact.
    const uint64_t at = HeadBytes + (record.sequence % 2) * RecordBytes;
    return writeAllAt(m_fd, bytes.data(), bytes.size(), at) &&
           writeAllAt(m_fd, bytes.data(), bytes.size(), CopyBytes + at);
}

bool CRecodeJournal::append(tJournalRecord& record) {
    // The sequence is assigned here, and m_latest changes only once the record is synced, so a
    // failed append leaves the previous record current.
    record.sequence = m_latest.sequence + 1;
    if (!writeRecordAt(record) || ::fdatasync(m_fd) != 0)
        return false;
    m_latest = record;
    return true;
}

bool CRecodeJournal::remove() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    // The folder sync makes the deletion durable, and success needs both the unlink and the sync.
    return ::unlink(m_path.c_str()) == 0 && syncDirectoryOf(m_path);
}

} // namespace PelkContainers
