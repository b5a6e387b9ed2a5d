#include "HeaderOperations.h"

#include "ContainerProgress.h"

#include "ContainerLists.h"
#include "DriveControlAccess.h"
#include "FileHandle.h"
#include "RecodeJournal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PelkContainers {

using namespace PelkDrive;

namespace {

tHeaderResult failed(uint32_t code) {
    return tHeaderResult::failed(code);
}

const char* sealingPassword(const char* password) {
    return (password == nullptr || *password == '\0') ? DefaultSealingPassword : password;
}

uint32_t slotChecksum(IPelkDriveControl& control, const KeySlot& slot) {
    return control.checksum(reinterpret_cast<const uint8_t*>(&slot) + Qvc::ChecksumOffset,
                            Qvc::ChecksumLength);
}

uint32_t firstWord(const KeySlot& slot) {
    uint32_t word;
    std::memcpy(&word, &slot, sizeof word);
    return word;
}

// Reserves the blocks of [from, to) and sets the file's end there. Reserving (rather than
// leaving a hole) means a full disk shows up now, not as failed writes inside the volume.
bool growFile(int fd, uint64_t from, uint64_t to) {
    if (to > from &&
        ::fallocate(fd, 0, static_cast<off_t>(from), static_cast<off_t>(to - from)) == 0)
        return true;
    if (to > from && errno != EOPNOTSUPP && errno != ENOSYS)
        return false;
    return ::ftruncate(fd, static_cast<off_t>(to)) == 0;
}

// Slot 0 in use is the only sign of a container: a file without it is someone else's.
bool holdsContainer(const std::string& path) {
    tHeaderImage image;
    return readHeader(path, image) && firstWord(image.header.slots[0]) != 0;
}

// Opens slot slotIndex of an image read from the file; on failure the slot is back in the form
// it had (sealed).
tHeaderResult openInImage(IPelkDriveControl& control, const char* password, tHeaderImage& image) {
    KeySlot& slot = image.slot();
    KeySlot sealed = slot;
    tHeaderResult result = tHeaderResult::done();
    if (!control.decryptBuffer(&slot, &slot, Qvc::SlotSize, sealingPassword(password)))
        result = failed(driveLastError());
    else if (slotChecksum(control, slot) != slot.checksum)
        result = failed(ErrorWrongPassword); // a damaged slot looks the same
    if (!result)
        slot = sealed;
    explicit_bzero(&sealed, sizeof sealed);
    return result;
}

// Mounts the volume of the image's opened slot.
tHeaderResult mountOpened(IPelkDriveControl& control, const char* password,
                          const tHeaderImage& image, const std::string& path, bool readOnly,
                          char letter) {
    const KeySlot& slot = image.slot();
    // A file cut short of its slot's data area would mount a disk whose end fails.
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0)
        return failed(ErrorContainerUnreadable);
    if (static_cast<uint64_t>(file.st_size) < slot.dataOffset + slot.dataSize ||
        slot.dataOffset + slot.dataSize < slot.dataOffset)
        return failed(ErrorContainerTruncated);
    if (!control.driverIsRunning())
        return failed(driveLastError());
    const char chosen = letter != 0 ? letter : static_cast<char>(slot.driveLetter);
    const bool mounted = control.mountContainer(
        chosen, static_cast<uint32_t>(slot.dataSize), static_cast<uint32_t>(slot.dataSize >> 32),
        slot.cipherId, password != nullptr ? password : "", slot.storedKey, VDisk::StoreKindFile,
        static_cast<uint32_t>(slot.dataOffset), static_cast<uint32_t>(slot.dataOffset >> 32),
        readOnly, path.c_str());
    if (!mounted)
        return failed(driveLastError());
    if (IContainerLists* lists = containerLists();
        lists != nullptr && lists->autoAddFavorite() && !lists->isFavourite(path))
        lists->addFavourite(path);
    return tHeaderResult::done();
}

// Reads the header once and runs `attempt` on slots 0..4 until one succeeds. After a total
// failure slotIndex is 0; the error is the most telling one met.
template <typename Attempt>
tHeaderResult eachSlot(tHeaderImage& image, const std::string& path, Attempt attempt) {
    image.slotIndex = 0;
    if (driveControl() == nullptr)
        return failed(ErrorNotAvailable);
    if (tHeaderResult read = readHeader(path, image); !read)
        return read;
    uint32_t reason = ErrorWrongPassword;
    for (int32_t index = 0; index < Qvc::SlotCount; ++index) {
        image.slotIndex = index;
        const tHeaderResult result = attempt(*driveControl());
        if (result)
            return result;
        if (result.error() != ErrorWrongPassword)
            reason = result.error();
    }
    image.slotIndex = 0;
    return failed(reason);
}

} // namespace

tHeaderResult readHeader(const std::string& path, tHeaderImage& image) {
    FileHandle file(openContainerFile(path, O_RDONLY));
    ContainerHeader header;
    if (!file.valid() || !file.readAt(&header, sizeof header, 0))
        return failed(ErrorContainerUnreadable);
    image.header = header;
    explicit_bzero(&header, sizeof header);
    return tHeaderResult::done();
}

tHeaderResult writeHeader(const std::string& path, const tHeaderImage& image) {
    FileHandle file(openContainerFile(path, O_WRONLY));
    // A file shorter than the header is not a container: never extend it here.
    if (!file.valid() || file.size() < static_cast<int64_t>(Qvc::HeaderSize) ||
        !file.writeAt(&image.header, sizeof image.header, 0) || !file.close())
        return failed(ErrorContainerUnreadable);
    return tHeaderResult::done();
}

tHeaderResult openSlot(const char* password, tHeaderImage& image, const std::string& path) {
    if (!image.validIndex())
        return failed(ErrorInvalidParameter);
    IPelkDriveControl* control = driveControl();
    if (control == nullptr)
        return failed(ErrorNotAvailable);

    KeySlot kept = image.slot();
    tHeaderResult result = readHeader(path, image);
    if (result) {
        result = openInImage(*control, password, image);
        if (!result)
            image.slot() = kept;
    }
    explicit_bzero(&kept, sizeof kept);
    return result;
}

tHeaderResult storeSlot(const tHeaderImage& image, const std::string& path, const char* password) {
    if (!image.validIndex())
        return failed(ErrorInvalidParameter);
    IPelkDriveControl* control = driveControl();
    if (control == nullptr)
        return failed(ErrorNotAvailable);

    tHeaderImage fileImage;
    if (tHeaderResult read = readHeader(path, fileImage); !read)
        return read;
    fileImage.slotIndex = image.slotIndex;
    KeySlot& slot = fileImage.slot();
    slot = image.slot();
    slot.checksum = slotChecksum(*control, slot);
    if (!control->encryptBuffer(&slot, &slot, Qvc::SlotSize, sealingPassword(password)))
        return failed(ErrorSystemCall);
    // A sealed slot whose first word came out zero would read as free and be overwritten by
    // the next subcontainer (a 1 in 2^32 chance): refuse rather than lose it.
    if (firstWord(slot) == 0)
        return failed(ErrorInvalidParameter);
    return writeHeader(path, fileImage);
}

tHeaderResult openAnySlot(const char* password, tHeaderImage& image, const std::string& path) {
    return eachSlot(image, path, [&](IPelkDriveControl& control) {
        return openInImage(control, password, image);
    });
}

int findFreeSlot(const tHeaderImage& image) {
    for (int index = 0; index < Qvc::SlotCount; ++index) {
        if (firstWord(image.header.slots[index]) == 0)
            return index;
    }
    return -1;
}

tHeaderResult createStorage(tHeaderImage& image, const std::string& path, const char* password,
                            tStorageProgress* progress) {
    if (!image.validIndex())
        return failed(ErrorInvalidParameter);
    const bool newFile = image.slotIndex == 0;
    const int flags = O_WRONLY | O_CLOEXEC | (newFile ? O_CREAT | O_TRUNC : 0);
    FileHandle file(::open(path.c_str(), flags, 0600));
    if (!file.valid())
        return failed(ErrorContainerUnreadable);

    const int64_t originalSize = file.size();
    // A subcontainer goes behind an existing container, never over its header.
    if (originalSize < 0 || (!newFile && originalSize < static_cast<int64_t>(Qvc::HeaderSize)))
        return failed(ErrorContainerUnreadable);
    if (!newFile && !holdsContainer(path))
        return failed(ErrorContainerUnreadable);

    KeySlot& slot = image.slot();
    slot.dataOffset = newFile ? Qvc::HeaderSize : static_cast<uint64_t>(originalSize);
    const uint64_t start = slot.dataOffset;
    const uint64_t dataSize = slot.dataSize;

    // Undo on failure: a new file goes, an existing container gets its old length back.
    auto undo = [&](tHeaderResult reason) {
        if (newFile) {
            file.close();
            ::unlink(path.c_str());
        } else {
            if (!file.valid())
                file.reset(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
            if (file.valid())
                (void)::ftruncate(file.get(), originalSize);
            file.close();
        }
        return reason;
    };
    const tHeaderResult unreadable = failed(ErrorContainerUnreadable);

    // A new file must hold the header even before its data area exists.
    uint64_t end = newFile ? 0 : static_cast<uint64_t>(originalSize);
    if (progress == nullptr) {
        if (!growFile(file.get(), end, start + dataSize))
            return undo(unreadable);
    } else {
        for (int step = 1; step <= 100; ++step) {
            const uint64_t next = start + static_cast<uint64_t>(step) * dataSize / 100;
            if (!growFile(file.get(), end, next))
                return undo(unreadable);
            end = std::max(end, next);
            // Closing after every percent commits the growth step by step.
            if (!file.close())
                return undo(unreadable);
            if (!progress->step(step))
                return undo(failed(ErrorNone)); // stopped: nothing went wrong
            if (step < 100) {
                file.reset(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
                if (!file.valid())
                    return undo(unreadable);
            }
        }
    }
    if (!file.close())
        return undo(unreadable);
    if (password == nullptr)
        return tHeaderResult::done();
    if (tHeaderResult stored = storeSlot(image, path, password); !stored)
        return undo(stored);
    return tHeaderResult::done();
}

namespace {

// Half of the data area may still be in the old cipher: no password reads it correctly. The
// header's progress mark tells so also when the journal was left behind under the old name.
tHeaderResult refuseWhileRecoding(const std::string& path) {
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    tProgressMark mark;
    const bool marked = file.valid() && readProgressMark(file.get(), mark);
    return CRecodeJournal::exists(path) || marked
               ? tHeaderResult::failed(PelkDrive::ErrorRecodePending)
               : tHeaderResult::done();
}

// A shared hold on the file from the reading of its header until the driver holds it itself:
// a change (which holds it exclusively) cannot start in between and leave the volume mounted
// with a slot that no longer fits the data.
class CMountHold final {
public:
    tHeaderResult take(const std::string& path) {
        m_file.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (!m_file.valid())
            return tHeaderResult::done(); // the mount itself says why it cannot open the file
        int result;
        while ((result = ::flock(m_file.get(), LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) {
        }
        return result == 0 || errno != EWOULDBLOCK
                   ? tHeaderResult::done()
                   : tHeaderResult::failed(PelkDrive::ErrorContainerInUse);
    }

private:
    FileHandle m_file;
};

} // namespace

tHeaderResult mountSlot(const char* password, tHeaderImage& image, const std::string& path,
                        bool readOnly, char letter) {
    CMountHold hold;
    if (tHeaderResult held = hold.take(path); !held)
        return held;
    if (tHeaderResult pending = refuseWhileRecoding(path); !pending)
        return pending;
    if (tHeaderResult opened = openSlot(password, image, path); !opened)
        return opened;
    return mountOpened(*driveControl(), password, image, path, readOnly, letter);
}

tHeaderResult mountAnySlot(const char* password, tHeaderImage& image, const std::string& path,
                           bool readOnly, char letter) {
    CMountHold hold;
    if (tHeaderResult held = hold.take(path); !held)
        return held;
    if (tHeaderResult pending = refuseWhileRecoding(path); !pending)
        return pending;
    return eachSlot(image, path, [&](IPelkDriveControl& control) {
        KeySlot sealed = image.slot();
        tHeaderResult result = openInImage(control, password, image);
        if (result) {
            result = mountOpened(control, password, image, path, readOnly, letter);
            if (!result)
                image.slot() = sealed; // no key material left behind in a failed mount
        }
        explicit_bzero(&sealed, sizeof sealed);
        return result;
    });
}

} // namespace PelkContainers
