/*
 * Changes the cipher of a container's data area in place, with a journal beside the file so that a
 * crash can be resumed or rolled back. startCipherChange locks the file, creates the journal with
 * a random nonzero journal id and a copy of the header's reserved tail, and runs CRecodeRun
 * forward; resumeCipherChange reopens the journal, checks the password against the journal's slot
 * copy and the header's slot against the target and original slots, then runs forward or rolls
 * back. CRecodeRun first settles the newest record's window, then pipelines later windows through
 * a reader stage, a recoder stage and the calling thread, which journals each window before
 * writing it. Each appended record is followed by a progress mark in the reserved tail.
 * abandonCipherChange gives a change up by setting the journal aside and clearing the mark.
 */
#include "CipherChange.h"

#include "ContainerLock.h"
#include "ContainerProgress.h"
#include "DriveControlAccess.h"
#include "HeaderOperations.h"
#include "MountedContainers.h"
#include "RecodePipeline.h"
#include "SectorDigest.h"
#include "SlotSeal.h"

#include "cipher/BlockCipher.h"
#include "shared/CipherIds.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string.h>
#include <sys/random.h>
#include <unistd.h>
#include <vector>

namespace PelkContainers {

namespace {

// Turns the newest record around when the run's direction differs from the journal's: with the
// digest lists swapped, settle treats the record's former "to" form as what is left to undo, so a
// half-written window goes back the other way.
tJournalRecord switched(const tJournalRecord& record, tRecodeDirection direction) {
    tJournalRecord turned = record;
    turned.direction = direction;
    turned.phase = tRecodePhase::Running;
    std::swap(turned.fromDigests, turned.toDigests);
    return turned;
}

// One run of a change over the data area, from the journal's newest record on.
class CRecodeRun final {
public:
    // The password is held by reference, so the caller's string must outlive the run; the head is
    // copied from the journal once, here.
    CRecodeRun(const std::string& path, CRecodeJournal& journal, const std::string& password,
               const uint8_t* key, IRecodeObserver& observer)
        : m_path(path), m_journal(journal), m_head(journal.head()), m_password(password),
          m_observer(observer) {
        std::memcpy(m_key, key, sizeof m_key);
    }
    // Wipes the key copy and ends the driver's recode session when a return path left it open; run
    // clears m_begun once it has ended the session itself.
    ~CRecodeRun() {
        explicit_bzero(m_key, sizeof m_key);
        if (m_begun)
            driveControl()->endRecode();
    }

    tRecodeResult run(tRecodeDirection direction);

private:
    // Starts a driver recode session for this direction; any earlier session is ended first, so
    // settle and the pipeline can call begin again.
    bool begin(tRecodeDirection direction);
    bool recode(uint8_t* data, uint32_t length, uint64_t position);
    bool keyChecks(uint32_t fromId, uint32_t toId);
    bool samePlain(const uint8_t* before, const uint8_t* after, uint64_t position) const;
    uint64_t windowBytes(uint64_t start, uint32_t count) const;
    // Offsets assume full-size blocks before the given one: block 3 starts at dataOffset + 3 *
    // RecodeBlockBytes, whatever length the last block has.
    uint64_t fileOffset(uint64_t block) const {
        return m_head.dataOffset + block * RecodeBlockBytes;
    }
    tRecodeResult settle(const tJournalRecord& record);
    bool following(uint64_t& start, uint32_t& count, tRecodeDirection direction) const;
    void recodeWindow(tWindowWork& window);
    tRecodeResult fresh(tWindowWork& window, tRecodeDirection direction);
    tRecodeResult writeWindow(const tJournalRecord& record, const uint8_t* data,
                              const std::vector<bool>& changed, bool direct);
    tRecodeResult finishFlush();
    tRecodeResult writeTargetSlot();
    tRecodeResult checkProgressMark();
    bool markProgress();
    bool appendRecord(tJournalRecord& record);
    bool removeJournal(tRecodeDirection direction);
    void reportProgress(const tJournalRecord& record);

    std::string m_path;
    CRecodeJournal& m_journal;
    tJournalHead m_head;
    const std::string& m_password;
    // Copy of the stored key the recode and the check ciphers are keyed from.
    uint8_t m_key[Qvc::StoredKeySize];
    IRecodeObserver& m_observer;
    FileHandle m_file;
    // The same file opened for direct I/O (invalid where the file system has none): windows
    // read through it skip the page cache's copy both ways.
    FileHandle m_direct;
    bool m_begun = false;
    // The same keys as the recode's, here: a window's recoded bytes are checked against them
    // (a sector per block) before its record is written, so that a recode that went wrong
    // never reaches the container as done. Null for the side without a cipher.
    Driver::CipherPtr m_checkFrom;
    Driver::CipherPtr m_checkTo;
    // Used only by settle, and released before the pipeline starts.
    std::vector<uint8_t> m_window;
    // Sector digests of the window settle read back.
    std::vector<uint64_t> m_digests;
    // The window written last, while its writeback runs: it is flushed before the next record.
    bool m_flushPending = false;
    tJournalRecord m_written;
};

// A rollback reads with toCipher and writes with fromCipher; both sides get the same password and
// key. False when there is no drive control, a check cipher cannot be keyed, or the driver
// refuses.
bool CRecodeRun::begin(tRecodeDirection direction) {
    const bool forward = direction == tRecodeDirection::Forward;
    PelkDrive::IPelkDriveControl* control = driveControl();
    if (control == nullptr)
        return false;
    if (m_begun)
        control->endRecode();
    const uint32_t fromId = forward ? m_head.fromCipher : m_head.toCipher;
    const uint32_t toId = forward ? m_head.toCipher : m_head.fromCipher;
    if (!keyChecks(fromId, toId))
        return false;
    m_begun = control->beginRecode(fromId, toId, m_password.c_str(), m_password.c_str(), m_key,
                                   m_key);
    return m_begun;
}

// A side whose id does not encrypt keeps a null check cipher and counts as keyed. An empty
// password is passed as null, so the key comes from the stored key alone.
bool CRecodeRun::keyChecks(uint32_t fromId, uint32_t toId) {
    const auto keyed = [this](uint32_t id, Driver::CipherPtr& out) {
        out.reset();
        if (!CipherIds::isEncrypting(id))
            return true;
        out = Driver::createCipher(id);
        return out && Driver::keyFromPassword(*out, m_password.empty() ? nullptr : m_password.c_str(),
                                              m_key);
    };
    return keyed(fromId, m_checkFrom) && keyed(toId, m_checkTo);
}

// True when a sector before and after its recode holds the same plain data.
bool CRecodeRun::samePlain(const uint8_t* before, const uint8_t* after, uint64_t position) const {
    // Copies are opened, since openSectors works in place and the window must keep its encrypted
    // bytes. A null cipher means that side's bytes are already plain.
    uint8_t plainBefore[SectorBytes];
    uint8_t plainAfter[SectorBytes];
    std::memcpy(plainBefore, before, SectorBytes);
    std::memcpy(plainAfter, after, SectorBytes);
    const bool opened =
        (!m_checkFrom || Driver::openSectors(*m_checkFrom, plainBefore, position, SectorBytes)) &&
        (!m_checkTo || Driver::openSectors(*m_checkTo, plainAfter, position, SectorBytes));
    const bool same = opened && std::memcmp(plainBefore, plainAfter, SectorBytes) == 0;
    explicit_bzero(plainBefore, sizeof plainBefore);
    explicit_bzero(plainAfter, sizeof plainAfter);
    return same;
}

// The data-area byte position goes to the driver as two 32-bit halves: position 0x100000200 gives
// low 0x200 and high 1.
bool CRecodeRun::recode(uint8_t* data, uint32_t length, uint64_t position) {
    return driveControl()->recodeBuffer(data, length, static_cast<uint32_t>(position),
                                        static_cast<uint32_t>(position >> 32));
}

// Sums each block's own length, so a short last block counts only its real bytes.
uint64_t CRecodeRun::windowBytes(uint64_t start, uint32_t count) const {
    uint64_t bytes = 0;
    for (uint64_t block = start; block < start + count; ++block)
        bytes += m_head.blockLength(block);
    return bytes;
}

// Forward progress counts from block 0; rollback counts down from the top. With 100 blocks, a
// rollback window starting at block 80 reports 20 done.
void CRecodeRun::reportProgress(const tJournalRecord& record) {
    const uint64_t total = m_head.blockCount();
    const uint64_t done = record.direction == tRecodeDirection::Forward
                              ? record.windowEnd()
                              : total - record.windowStart;
    m_observer.progress(done, total);
}

// Brings the newest record's window wholly into its "to" form: after a crash some of its
// sectors may be in either form.
tRecodeResult CRecodeRun::settle(const tJournalRecord& record) {
    // A record without a window has nothing to settle.
    if (record.windowCount == 0)
        return tRecodeResult::Done;
    const uint64_t bytes = windowBytes(record.windowStart, record.windowCount);
    m_window.resize(bytes);
    if (!m_file.readAt(m_window.data(), bytes, fileOffset(record.windowStart)))
        return tRecodeResult::ReadFailed;
    // Whole sectors only: startCipherChange refuses a data size that is not a multiple of
    // SectorBytes.
    const size_t sectors = bytes / SectorBytes;
    m_digests.resize(sectors);
    sectorDigests(m_window.data(), bytes, m_digests.data());

    std::vector<bool> changed(record.windowCount, false);
    size_t sector = 0;
    while (sector < sectors) {
        // A sector already in its "to" form stays as read.
        if (m_digests[sector] == record.toDigests[sector]) {
            ++sector;
            continue;
        }
        // A sector matching neither digest cannot be placed in either form, so nothing is written.
        if (m_digests[sector] != record.fromDigests[sector])
            return tRecodeResult::Damaged;
        // A run of sectors still in the old form, within one block.
        size_t end = sector + 1;
        // The run stops at the next block boundary, so each run lies in one block and one changed
        // flag covers it.
        while (end < sectors && end % SectorsPerBlock != 0 &&
               m_digests[end] != record.toDigests[end] && m_digests[end] == record.fromDigests[end])
            ++end;
        // The transform depends on the sector's byte position in the data area, not in the file.
        const uint64_t position = record.windowStart * RecodeBlockBytes + sector * SectorBytes;
        if (!recode(m_window.data() + sector * SectorBytes,
                    static_cast<uint32_t>((end - sector) * SectorBytes), position))
            return tRecodeResult::CannotDecrypt;
        // Every recoded sector must now match its journalled "to" digest before anything is
        // written.
        for (size_t check = sector; check < end; ++check) {
            if (sectorDigest(m_window.data() + check * SectorBytes) != record.toDigests[check])
                return tRecodeResult::Damaged;
        }
        changed[sector / SectorsPerBlock] = true;
        sector = end;
    }
    // Only changed blocks are written, and the flush is synchronous, so the settled window is on
    // disk before any new record is appended.
    if (const tRecodeResult written = writeWindow(record, m_window.data(), changed, false);
        written != tRecodeResult::Done)
        return written;
    return finishFlush();
}

tRecodeResult CRecodeRun::writeWindow(const tJournalRecord& record, const uint8_t* data,
                                      const std::vector<bool>& changed, bool direct) {
    uint64_t offset = 0;
    // offset walks the buffer by real block lengths, in step with fileOffset.
    for (uint32_t index = 0; index < record.windowCount; ++index) {
        const uint64_t block = record.windowStart + index;
        const uint32_t length = m_head.blockLength(block);
        if (changed[index]) {
            // errno is cleared so that the EINVAL test below reflects only this write.
            errno = 0;
            bool written = m_observer.writeBlock(direct ? m_direct : m_file, data + offset, length,
                                                 fileOffset(block));
            // Direct I/O refused the block's place or length: the ordinary way.
            if (!written && direct && errno == EINVAL)
                written = m_observer.writeBlock(m_file, data + offset, length, fileOffset(block));
            if (!written)
                return tRecodeResult::WriteFailed;
            // Observer hook for each block written.
            m_observer.reached(tRecodePoint::BlockWritten, block);
        }
        offset += length;
    }
    // Writeback starts now and runs while the next window is read and recoded.
    const uint64_t bytes = windowBytes(record.windowStart, record.windowCount);
    (void)::sync_file_range(m_file.get(), static_cast<off64_t>(fileOffset(record.windowStart)),
                            static_cast<off64_t>(bytes), SYNC_FILE_RANGE_WRITE);
    // Remembers which window is still pending so that finishFlush can report it once it is
    // durable.
    m_written.direction = record.direction;
    m_written.windowStart = record.windowStart;
    m_written.windowCount = record.windowCount;
    m_flushPending = true;
    return tRecodeResult::Done;
}

// No-op when nothing is pending; otherwise fdatasync, then the window's last block and the
// progress are reported.
tRecodeResult CRecodeRun::finishFlush() {
    if (!m_flushPending)
        return tRecodeResult::Done;
    if (::fdatasync(m_file.get()) != 0)
        return tRecodeResult::WriteFailed;
    m_flushPending = false;
    m_observer.reached(tRecodePoint::WindowFlushed, m_written.windowEnd() - 1);
    reportProgress(m_written);
    return tRecodeResult::Done;
}

// The window after start/count in the run's direction; false after the last.
bool CRecodeRun::following(uint64_t& start, uint32_t& count, tRecodeDirection direction) const {
    // Forward with 100 blocks and windows of 64: after start 0 and count 64 comes start 64 with
    // count 36, then start 100 ends the run.
    if (direction == tRecodeDirection::Forward) {
        const uint64_t blocks = m_head.blockCount();
        start += count;
        if (start >= blocks)
            return false;
        count = static_cast<uint32_t>(std::min<uint64_t>(JournalWindowBlocks, blocks - start));
        return true;
    }
    // Rollback only needs start: from start 100, windows of 64 give start 36 with count 64, then
    // start 0 with count 36, then false.
    if (start == 0)
        return false;
    count = static_cast<uint32_t>(std::min<uint64_t>(JournalWindowBlocks, start));
    start -= count;
    return true;
}

// The recoding stage's work, on its own thread: nothing here touches the disk.
void CRecodeRun::recodeWindow(tWindowWork& window) {
    // A window that failed to read is left for fresh to report.
    if (!window.read)
        return;
    // The window's blocks lie side by side in the data area, and each sector's transform
    // depends only on its position: one request recodes them all, as block-sized requests
    // would, at a sixteenth of the requests' cost.
    std::vector<uint8_t> samples(static_cast<size_t>(window.count) * SectorBytes);
    for (uint32_t index = 0; index < window.count; ++index)
        std::memcpy(samples.data() + index * SectorBytes,
                    window.data.data() + uint64_t(index) * RecodeBlockBytes, SectorBytes);
    window.recoded = recode(window.data.data(), static_cast<uint32_t>(window.bytes),
                            window.start * RecodeBlockBytes);
    // One sector per block is checked; the first mismatch or failure leaves recoded false and ends
    // the loop.
    for (uint32_t index = 0; window.recoded && index < window.count; ++index) {
        const uint64_t within = uint64_t(index) * RecodeBlockBytes;
        window.recoded = samePlain(samples.data() + index * SectorBytes,
                                   window.data.data() + within,
                                   (window.start + index) * RecodeBlockBytes);
    }
    explicit_bzero(samples.data(), samples.size());
    // "To" digests exist only for a window that recoded and checked out.
    if (window.recoded) {
        window.toDigests.resize(window.bytes / SectorBytes);
        sectorDigests(window.data.data(), window.bytes, window.toDigests.data());
    }
}

// Journals and writes a window read and recoded by the other stages.
tRecodeResult CRecodeRun::fresh(tWindowWork& window, tRecodeDirection direction) {
    // Read failure is reported before recode failure, since an unread window was never recoded.
    if (!window.read)
        return tRecodeResult::ReadFailed;
    if (!window.recoded)
        return tRecodeResult::CannotDecrypt;
    tJournalRecord record;
    record.direction = direction;
    record.windowStart = window.start;
    record.windowCount = window.count;
    // The digests move into the record; the window keeps the record's empty vectors, and its
    // buffers are reused for the next read.
    std::swap(record.fromDigests, window.fromDigests);
    std::swap(record.toDigests, window.toDigests);
    // The window before is on disk before this window's record, and the record before the
    // first sector of its window changes.
    if (const tRecodeResult flushed = finishFlush(); flushed != tRecodeResult::Done)
        return flushed;
    // appendRecord also writes the progress mark, so the mark names this record before any of its
    // sectors change.
    if (!appendRecord(record))
        return tRecodeResult::WriteFailed;
    m_observer.reached(tRecodePoint::RecordWritten, record.windowStart);
    // Every block of a fresh window is written, through direct I/O when the reader used it.
    return writeWindow(record, window.data.data(), std::vector<bool>(record.windowCount, true),
                       window.direct);
}

tRecodeResult CRecodeRun::writeTargetSlot() {
    // The target slot goes into the header's slot index and is synced before the journal is
    // removed, in the order removeJournal describes.
    if (!m_file.writeAt(m_head.targetSlot, Qvc::SlotSize, Qvc::slotOffset(m_head.slotIndex)) ||
        ::fdatasync(m_file.get()) != 0)
        return tRecodeResult::WriteFailed;
    m_observer.reached(tRecodePoint::HeaderWritten, m_head.blockCount());
    return removeJournal(tRecodeDirection::Forward) ? tRecodeResult::Done
                                                    : tRecodeResult::WriteFailed;
}

// After a forward change the tail goes back first: a journal left by a crash then finds the new
// slot in the header and is only removed. After a rollback the journal goes first, since the
// header alone cannot tell a finished rollback; a crash before the tail is back leaves a mark
// that keeps the container from mounting until --abandon clears it (the data is whole).
bool CRecodeRun::removeJournal(tRecodeDirection direction) {
    // A journal id of zero means no progress mark was used, so there is no tail to put back.
    const auto restoreTail = [this] {
        return m_head.journalId == 0 ||
               (writeReservedTail(m_file.get(), m_head.originalTail) &&
                ::fdatasync(m_file.get()) == 0);
    };
    if (direction == tRecodeDirection::Forward)
        return restoreTail() && m_journal.remove();
    if (!m_journal.remove())
        return false;
    // The journal is already gone, so a failed tail restore still counts as rolled back;
    // journalLeftBehind then finds the mark.
    restoreTail();
    return true;
}

// A journal older than the container's data (its newest records missing) would have windows
// recoded twice: nothing is written then.
tRecodeResult CRecodeRun::checkProgressMark() {
    // Without a journal id no mark is kept and nothing can be compared.
    if (m_head.journalId == 0)
        return tRecodeResult::Done;
    tProgressMark mark;
    const bool marked = readProgressMark(m_file.get(), mark) && mark.journalId == m_head.journalId;
    const uint64_t latest = m_journal.latest().sequence;
    // With no mark of this journal, only a journal with no records may go on.
    if (!marked)
        return latest == 0 ? tRecodeResult::Done : tRecodeResult::JournalOutdated;
    // A mark of sequence 12 against a journal whose latest is 10 means records 11 and 12 are
    // missing.
    return mark.sequence > latest ? tRecodeResult::JournalOutdated : tRecodeResult::Done;
}

// The mark names the newest record, on disk before any sector of its window is written.
bool CRecodeRun::markProgress() {
    // Nothing is marked for a journal without an id.
    if (m_head.journalId == 0)
        return true;
    return writeProgressMark(m_file.get(), {m_head.journalId, m_journal.latest().sequence}) &&
           ::fdatasync(m_file.get()) == 0;
}

bool CRecodeRun::appendRecord(tJournalRecord& record) {
    // The record goes into the journal first; the mark then names it.
    return m_journal.append(record) && markProgress();
}

// Returns after the first failing step; the journal then stays for a resume, and recodeResumable
// tells which results allow one.
tRecodeResult CRecodeRun::run(tRecodeDirection direction) {
    // m_path names the locked file itself: the name the user gave may lead elsewhere by now.
    m_file.reset(openContainerFile(m_path, O_RDWR));
    if (!m_file.valid())
        return tRecodeResult::CannotOpen;
    // A file shorter than its data area cannot hold every block.
    if (m_file.size() < static_cast<int64_t>(m_head.dataOffset + m_head.dataSize))
        return tRecodeResult::ReadFailed;
    // May stay invalid; writeWindow falls back to m_file when direct writes fail with EINVAL.
    m_direct.reset(openContainerFile(m_path, O_RDWR | O_DIRECT));
    if (const tRecodeResult checked = checkProgressMark(); checked != tRecodeResult::Done)
        return checked;
    // Marks the journal's current newest record before any write.
    if (!markProgress())
        return tRecodeResult::WriteFailed;

    const uint64_t blocks = m_head.blockCount();
    tJournalRecord latest = m_journal.latest();
    // When the data was finished, a forward run only has the header left to write.
    if (latest.phase == tRecodePhase::DataDone) {
        if (direction == tRecodeDirection::Forward)
            return writeTargetSlot();
        // Every block is new: undo from the top down.
        tJournalRecord top;
        top.direction = tRecodeDirection::Rollback;
        // windowStart at the block count makes following give the topmost window first.
        top.windowStart = blocks;
        if (!appendRecord(top))
            return tRecodeResult::WriteFailed;
    } else if (latest.direction != direction) {
        tJournalRecord turned = switched(latest, direction);
        if (!appendRecord(turned))
            return tRecodeResult::WriteFailed;
    }
    // Keys are set up after the records, so a session that cannot begin leaves the journal
    // unchanged apart from them.
    if (!begin(direction))
        return tRecodeResult::CannotDecrypt;
    if (const tRecodeResult settled = settle(m_journal.latest()); settled != tRecodeResult::Done)
        return settled;

    m_window.clear();
    m_window.shrink_to_fit();
    {
        // Three windows at a time: one read, one recoded, one journalled and written.
        CWindowStage reader(windowReader(m_file.get(), m_direct.get()));
        CWindowStage recoder([this](tWindowWork& window) { recodeWindow(window); });
        uint64_t start = m_journal.latest().windowStart;
        uint32_t count = m_journal.latest().windowCount;
        // The window after the last one read goes to the reader, in spare's buffers.
        const auto readNext = [&](tWindowWork&& spare) {
            if (!following(start, count, direction))
                return;
            spare.start = start;
            spare.count = count;
            spare.offset = fileOffset(start);
            spare.bytes = windowBytes(start, count);
            spare.read = false;
            spare.recoded = false;
            reader.give(std::move(spare));
        };
        // Primes the pipeline: the first window goes to the recoder while the second is read.
        readNext(tWindowWork{});
        if (reader.holds()) {
            recoder.give(reader.take());
            readNext(tWindowWork{});
        }
        // Each turn hands the next read window to the recoder before journalling and writing the
        // current one, so the three stages overlap.
        while (recoder.holds()) {
            tWindowWork window = recoder.take();
            if (reader.holds())
                recoder.give(reader.take());
            if (const tRecodeResult done = fresh(window, direction); done != tRecodeResult::Done)
                return done;
            // Stop is checked only after a whole window has been written, so a stopped run resumes
            // at a window boundary.
            if (m_observer.stopRequested())
                return tRecodeResult::Stopped;
            // The written window's buffers carry the next read.
            readNext(std::move(window));
        }
    }
    // The last window's writeback must be durable before the data counts as done.
    if (const tRecodeResult flushed = finishFlush(); flushed != tRecodeResult::Done)
        return flushed;
    // Cleared so the destructor does not end the session a second time.
    driveControl()->endRecode();
    m_begun = false;

    // A finished rollback needs no header write: the original slot never left the header.
    if (direction == tRecodeDirection::Rollback)
        return removeJournal(tRecodeDirection::Rollback) ? tRecodeResult::RolledBack
                                                         : tRecodeResult::WriteFailed;
    tJournalRecord done;
    // The DataDone record lets a crash before the header write resume straight at writeTargetSlot.
    done.phase = tRecodePhase::DataDone;
    done.windowStart = blocks;
    if (!appendRecord(done))
        return tRecodeResult::WriteFailed;
    m_observer.reached(tRecodePoint::DataDone, blocks);
    return writeTargetSlot();
}

// Copies the sealed slot bytes exactly as stored, for byte comparison with the journal's slots.
bool readSealedSlot(const std::string& path, int32_t index, uint8_t* sealed) {
    tHeaderImage image;
    if (!readHeader(path, image))
        return false;
    std::memcpy(sealed, &image.header.slots[index], Qvc::SlotSize);
    return true;
}

} // namespace

// The plan carries key and password material; both are wiped, the password over its whole
// capacity.
tCipherChangePlan::~tCipherChangePlan() {
    explicit_bzero(recodeKey, sizeof recodeKey);
    explicit_bzero(recodePassword.data(), recodePassword.capacity());
}

// Text shown to the user for each result; a value not listed gives an empty string.
const char* recodeMessage(tRecodeResult result) {
    switch (result) {
    case tRecodeResult::Done:
        return "The encryption algorithm was changed.";
    case tRecodeResult::RolledBack:
        return "The algorithm change was rolled back; the container is as it was before.";
    case tRecodeResult::NotPending:
        return "No algorithm change of this container is pending.";
    case tRecodeResult::JournalDamaged:
        return "The re-encryption journal beside the container (its name with \".recode\") is "
               "damaged; nothing was changed. If you have a copy of the journal made after the "
               "change stopped, put it back and run the command again. Otherwise give the "
               "change up with 'quorlin set-cipher FILE --abandon' and the password the "
               "container had before the change: the container then opens with its old "
               "algorithm again, and data the change had already re-encrypted is lost (restore "
               "those files from a backup).";
    case tRecodeResult::JournalOutdated:
        return "The re-encryption journal beside the container is older than the container's "
               "data (an earlier copy, or its newest record is damaged): finishing or rolling "
               "back from it would destroy data, so nothing was changed. Put back the journal "
               "the change last wrote, or give the change up with 'quorlin set-cipher FILE "
               "--abandon' and the password the container had before the change.";
    case tRecodeResult::NoJournalSpace:
        return "The re-encryption journal (the container's name with \".recode\") cannot be "
               "written beside the container: its folder must be writable and have about 1 MB "
               "free. Nothing was changed.";
    case tRecodeResult::WrongPassword:
        return "The password does not open the pending algorithm change. Give the password the "
               "change was started with: the new one if the password was changed with it, the "
               "old one for a change to None without a password.";
    case tRecodeResult::HeaderChanged:
        return "The container's header no longer matches the pending algorithm change.";
    case tRecodeResult::InUse:
        return "Container is used. Please, unmount it and try again";
    case tRecodeResult::CannotOpen:
        return "Can not open container";
    case tRecodeResult::CannotDecrypt:
        return "Can not decrypt container";
    case tRecodeResult::ReadFailed:
        return "The container could not be read; the algorithm change stopped and can be "
               "resumed.";
    case tRecodeResult::WriteFailed:
        return "The container or its journal could not be written (is the disk full?); the "
               "algorithm change stopped and can be resumed.";
    case tRecodeResult::Damaged:
        return "Part of the container matches neither the old nor the new encryption; the "
               "algorithm change stopped.";
    case tRecodeResult::Abandoned:
        return "The algorithm change was given up: the container opens with its old algorithm "
               "and password again. Data that the change had already re-encrypted is lost: "
               "check the disk's files and restore damaged ones from a backup. The journal "
               "was kept beside the container with \".abandoned\" added to its name.";
    case tRecodeResult::NotAFileSystem:
        return "The start of the container's data does not read as a file system with the "
               "old algorithm and this password, so the change was not given up. Nothing was "
               "changed.";
    case tRecodeResult::Stopped:
        return "The algorithm change was stopped. The container cannot be mounted until the "
               "change is finished or rolled back: open its properties again to choose.";
    }
    return "";
}

// True for results that leave the journal and container consistent for a later resume or rollback.
bool recodeResumable(tRecodeResult result) {
    switch (result) {
    case tRecodeResult::ReadFailed:
    case tRecodeResult::WriteFailed:
    case tRecodeResult::Damaged:
    case tRecodeResult::CannotDecrypt:
    case tRecodeResult::Stopped:
        return true;
    default:
        return false;
    }
}

namespace {

// Any lock result other than Held or InUse becomes CannotOpen.
tRecodeResult lockFor(CContainerLock& lock, const std::string& path) {
    switch (lock.acquire(path)) {
    case tLockResult::Held:
        return tRecodeResult::Done;
    case tLockResult::InUse:
        return tRecodeResult::InUse;
    case tLockResult::CannotOpen:
        break;
    }
    return tRecodeResult::CannotOpen;
}

} // namespace

tRecodeResult startCipherChange(const tCipherChangePlan& plan, IRecodeObserver& observer) {
    // Held until the change is done: no mount and no second change of the file meanwhile.
    CContainerLock lock;
    if (const tRecodeResult locked = lockFor(lock, plan.path); locked != tRecodeResult::Done)
        return locked;
    // Settle and the check compare whole sectors, so the data size must be a multiple of
    // SectorBytes.
    if (plan.head.dataSize % SectorBytes != 0)
        return tRecodeResult::CannotDecrypt;
    tJournalHead head = plan.head;
    // The reserved tail is saved before any progress mark overwrites it, so every later cleanup
    // can put it back.
    if (!readReservedTail(lock.fd(), head.originalTail))
        return tRecodeResult::CannotOpen;
    // Zero means "no progress mark", so the id is redrawn until nonzero; a failed or short
    // getrandom resets it and tries again.
    while (head.journalId == 0) {
        if (::getrandom(&head.journalId, sizeof head.journalId, 0) !=
            static_cast<ssize_t>(sizeof head.journalId))
            head.journalId = 0;
    }
    CRecodeJournal journal;
    if (!journal.create(plan.path, head, tJournalRecord{}))
        return errno == EEXIST ? tRecodeResult::InUse : tRecodeResult::NoJournalSpace;
    CRecodeRun run(lock.lockedPath(), journal, plan.recodePassword, plan.recodeKey, observer);
    const tRecodeResult result = run.run(tRecodeDirection::Forward);
    // A change that stopped before its first record has touched no data: leave no journal.
    if (recodeResumable(result) && journal.latest().sequence == 0 && journal.remove() &&
        writeReservedTail(lock.fd(), head.originalTail))
        ::fdatasync(lock.fd());
    return result;
}

tRecodeResult resumeCipherChange(const std::string& path, const std::string& password,
                                 bool rollback, IRecodeObserver& observer) {
    CContainerLock lock;
    if (const tRecodeResult locked = lockFor(lock, path); locked != tRecodeResult::Done)
        return locked;
    CRecodeJournal journal;
    if (!journal.open(path))
        return journal.damaged() ? tRecodeResult::JournalDamaged : tRecodeResult::NotPending;
    const tJournalHead& head = journal.head();
    Qvc::KeySlot slot;
    // The journal's slot copy checks the password, and its stored key drives the run.
    if (!openSlotCopy(head.recodeSlot, password.c_str(), slot))
        return tRecodeResult::WrongPassword;

    uint8_t current[Qvc::SlotSize];
    // The slot is wiped on this early return too.
    if (!readSealedSlot(lock.lockedPath(), head.slotIndex, current)) {
        explicit_bzero(&slot, sizeof slot);
        return tRecodeResult::CannotOpen;
    }
    tRecodeResult result;
    // The header already holds the target slot, so the data was finished; only the journal and the
    // tail remain to clean up.
    if (std::memcmp(current, head.targetSlot, Qvc::SlotSize) == 0) {
        // The new slot reached the header; only the journal was left.
        result = journal.remove() ? tRecodeResult::Done : tRecodeResult::WriteFailed;
        if (result == tRecodeResult::Done && head.journalId != 0 &&
            writeReservedTail(lock.fd(), head.originalTail))
            ::fdatasync(lock.fd());
    } else if (std::memcmp(current, head.originalSlot, Qvc::SlotSize) != 0) {
        result = tRecodeResult::HeaderChanged;
    } else {
        CRecodeRun run(lock.lockedPath(), journal, password, slot.storedKey, observer);
        result = run.run(rollback ? tRecodeDirection::Rollback : tRecodeDirection::Forward);
    }
    explicit_bzero(&slot, sizeof slot);
    return result;
}

namespace {

// FAT12/16/32, NTFS or ext2/3/4 at the start of a volume's first 4 KB.
bool knownFileSystem(const uint8_t* start) {
    const auto at = [start](size_t offset, const char* text) {
        return std::memcmp(start + offset, text, std::strlen(text)) == 0;
    };
    const bool bootSignature = start[510] == 0x55 && start[511] == 0xAA;
    if (bootSignature && (at(3, "NTFS    ") || at(54, "FAT") || at(82, "FAT32")))
        return true;
    return start[1024 + 56] == 0x53 && start[1024 + 57] == 0xEF;
}

// Opens the first 4 KB of the data area, at data position 0, with the slot's cipher and key; an
// unencrypted slot is checked as read. Wiped afterwards, whatever the answer.
bool dataStartsWithFileSystem(int fd, const Qvc::KeySlot& slot, const std::string& password) {
    constexpr size_t Bytes = 4096;
    if (slot.dataSize < Bytes)
        return false;
    std::vector<uint8_t> start(Bytes);
    if (!readAllAt(fd, start.data(), Bytes, slot.dataOffset))
        return false;
    if (CipherIds::isEncrypting(slot.cipherId)) {
        Driver::CipherPtr cipher = Driver::createCipher(slot.cipherId);
        if (!cipher ||
            !Driver::keyFromPassword(*cipher, password.empty() ? nullptr : password.c_str(),
                                     slot.storedKey) ||
            !Driver::openSectors(*cipher, start.data(), 0, Bytes))
            return false;
    }
    const bool known = knownFileSystem(start.data());
    explicit_bzero(start.data(), start.size());
    return known;
}

} // namespace

// Proceeds when a journal exists, even an unreadable one, or when the header still holds a
// progress mark.
tRecodeResult abandonCipherChange(const std::string& path, const std::string& oldPassword) {
    CContainerLock lock;
    if (const tRecodeResult locked = lockFor(lock, path); locked != tRecodeResult::Done)
        return locked;
    const bool hasJournal = CRecodeJournal::exists(path);
    tProgressMark leftMark;
    if (!hasJournal && !readProgressMark(lock.fd(), leftMark))
        return tRecodeResult::NotPending;
    CRecodeJournal journal;
    const bool readable = hasJournal && journal.open(path);

    tHeaderImage image;
    // The old password must open a slot of the current header, and the data under it must start
    // with a known file system, before anything is touched.
    if (!openAnySlot(oldPassword.c_str(), image, lock.lockedPath()))
        return tRecodeResult::WrongPassword;
    const bool fileSystem = dataStartsWithFileSystem(lock.fd(), image.slot(), oldPassword);
    image.zero();
    if (!fileSystem)
        return tRecodeResult::NotAFileSystem;

    // Kept, never over another: it may still be what someone needs to recover data.
    const std::string journalPath = CRecodeJournal::pathFor(path);
    std::string keptPath = journalPath + ".abandoned";
    // Tries ".abandoned", then ".abandoned.2" up to ".abandoned.99"; a failure not caused by an
    // existing name, or past 99, gives WriteFailed.
    for (int number = 2; hasJournal && ::renameat2(AT_FDCWD, journalPath.c_str(), AT_FDCWD,
                                                   keptPath.c_str(), RENAME_NOREPLACE) != 0;
         ++number) {
        if (errno != EEXIST || number > 99)
            return tRecodeResult::WriteFailed;
        keptPath = journalPath + ".abandoned." + std::to_string(number);
    }
    // Makes the rename durable in the directory.
    syncDirectoryOf(journalPath);
    // The change's mark goes from the header: the tail as it was, or blank when the journal
    // cannot say.
    if (readable && journal.head().journalId != 0) {
        writeReservedTail(lock.fd(), journal.head().originalTail);
    } else if (tProgressMark mark; readProgressMark(lock.fd(), mark)) {
        const uint8_t blank[ProgressMarkBytes] = {};
        writeAllAt(lock.fd(), blank, sizeof blank, Qvc::ReservedTailOffset);
    }
    ::fdatasync(lock.fd());
    return tRecodeResult::Abandoned;
}

// True when the header keeps a progress mark with no journal beside it, as after a crash between
// removing a rollback's journal and restoring the tail.
bool journalLeftBehind(const std::string& path) {
    if (CRecodeJournal::exists(path))
        return false;
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    tProgressMark mark;
    return file.valid() && readProgressMark(file.get(), mark);
}

// False when no journal opens, whether it is missing or damaged; the ciphers are set only on
// success.
bool pendingCipherChange(const std::string& path, uint32_t& fromCipher, uint32_t& toCipher) {
    CRecodeJournal journal;
    if (!journal.open(path))
        return false;
    fromCipher = journal.head().fromCipher;
    toCipher = journal.head().toCipher;
    return true;
}

} // namespace PelkContainers
