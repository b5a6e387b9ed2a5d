// The cipher change of a key slot's data area, in place, through the drive control's recode
// operations, kept safe against a crash by the re-encryption journal (RecodeJournal.h).
#pragma once

#include "FileHandle.h"
#include "RecodeJournal.h"

#include <cstdint>
#include <string>

namespace PelkContainers {

enum class tRecodePoint {
    RecordWritten, // a window's record is flushed; none of its blocks is written yet
    BlockWritten,  // one block is written (not yet flushed)
    WindowFlushed, // a window's blocks are flushed
    DataDone,      // every block is in its new form and the journal says so
    HeaderWritten, // the new slot is in the header; the journal is still there
};

// What a change reports while it runs. The hooks beside progress let tests stop a change at
// a chosen point, as a crash would.
class IRecodeObserver {
public:
    virtual void progress(uint64_t blocksDone, uint64_t blockCount) = 0;
    virtual void reached(tRecodePoint, uint64_t /*block*/) {}
    // Asked after each window: true stops the change there, journal kept (Stopped).
    virtual bool stopRequested() { return false; }
    virtual bool writeBlock(const FileHandle& file, const uint8_t* data, size_t length,
                            uint64_t offset) {
        return file.writeAt(data, length, offset);
    }

protected:
    ~IRecodeObserver() = default;
};

enum class tRecodeResult {
    Done,           // the data area is in the new cipher and the slot says so
    RolledBack,     // the data area is back in the old cipher; the slot never changed
    NotPending,     // no journal for this container
    JournalDamaged, // the journal cannot be read; nothing was changed by this call
    NoJournalSpace, // the journal could not be written: nothing was changed
    WrongPassword,  // the password does not open the pending change
    HeaderChanged,  // the container's key slot is neither the old one nor the new one
    InUse,          // the container is mounted
    CannotOpen,     // the container cannot be opened for reading and writing
    CannotDecrypt,  // the recode operations could not be started
    ReadFailed,     // stopped cleanly, journal kept: resume later
    WriteFailed,    // stopped cleanly, journal kept
    Damaged,        // a sector matches neither form: stopped, journal kept
    JournalOutdated, // the container's data is ahead of the journal: nothing was changed
    Abandoned,       // the journal was set aside; the slot never changed
    NotAFileSystem,  // an abandon found no file system in the old form: nothing was changed
    Stopped,         // the user stopped it at a window's edge, journal kept
};

// Why a container with a pending change is not touched otherwise, and how to go on.
constexpr const char* PendingChangeMessage =
    "An algorithm change of this container did not finish. Finish it (quorlin set-cipher FILE) "
    "or roll it back (quorlin set-cipher FILE --rollback) first.";

// The wording a user sees for a result.
const char* recodeMessage(tRecodeResult result);
// True for results after which the journal stays and the change can be resumed or rolled back.
bool recodeResumable(tRecodeResult result);

// A change about to start: the slot before and after, and what the data is recoded with.
struct tCipherChangePlan {
    std::string path;
    tJournalHead head;
    std::string recodePassword;
    uint8_t recodeKey[Qvc::StoredKeySize] = {};
    ~tCipherChangePlan();
};

// Recodes the data area and writes the target slot into the header. The journal is made first
// and removed last; a failure on the way keeps it (recodeResumable).
tRecodeResult startCipherChange(const tCipherChangePlan& plan, IRecodeObserver& observer);

// Finishes (or with rollback undoes) a change that stopped. password: the one the change
// was started with (the new password when it was changed at the same time).
tRecodeResult resumeCipherChange(const std::string& path, const std::string& password,
                                 bool rollback, IRecodeObserver& observer);

// Gives a pending change up when it can be neither finished nor rolled back (its journal is
// damaged or outdated): the header still holds the slot as it was before the change, which
// oldPassword must open, and the start of that slot's data must read as a file system with it.
// The journal is kept beside the container as FILE.recode.abandoned.
tRecodeResult abandonCipherChange(const std::string& path, const std::string& oldPassword);

// True when the header says a change did not finish but no journal is beside the container
// (it was renamed without its journal).
bool journalLeftBehind(const std::string& path);

// What a pending change is about, read from its journal: false when there is none or it is
// damaged.
bool pendingCipherChange(const std::string& path, uint32_t& fromCipher, uint32_t& toCipher);

} // namespace PelkContainers
