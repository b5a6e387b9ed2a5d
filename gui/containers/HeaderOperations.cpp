#include "HeaderOperations.h"

#include "ContainerLists.h"
#include "DriveControlAccess.h"
#include "FileHandle.h"

#include "drivecontrol/CorvendErrors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PelkContainers {

using namespace PelkDrive;

namespace {

thread_local uint32_t t_headerError = ErrorNone;

bool failWith(uint32_t code) {
    t_headerError = code;
    return false;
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

} // namespace

uint32_t lastHeaderError() {
    return t_headerError;
}

bool readHeader(const std::string& path, tHeaderImage& image) {
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ContainerHeader header;
    if (!file.valid() || !file.readAt(&header, sizeof header, 0))
        return failWith(ErrorContainerUnreadable);
    image.header = header;
    explicit_bzero(&header, sizeof header);
    return true;
}

bool writeHeader(const std::string& path, const tHeaderImage& image) {
    FileHandle file(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    // A file shorter than the header is not a container: never extend it here.
    if (!file.valid() || file.size() < static_cast<int64_t>(Qvc::HeaderSize) ||
        !file.writeAt(&image.header, sizeof image.header, 0))
        return failWith(ErrorContainerUnreadable);
    return file.close() || failWith(ErrorContainerUnreadable);
}

bool openSlot(const char* password, tHeaderImage& image, const std::string& path) {
    if (!image.validIndex())
        return failWith(ErrorInvalidParameter);
    IPelkDriveControl* control = driveControl();
    if (control == nullptr)
        return failWith(ErrorNotAvailable);

    KeySlot kept = image.slot();
    bool opened = false;
    if (readHeader(path, image)) {
        KeySlot& slot = image.slot();
        if (control->decryptBuffer(&slot, &slot, Qvc::SlotSize, sealingPassword(password))) {
            opened = slotChecksum(*control, slot) == slot.checksum;
            if (!opened)
                t_headerError = ErrorWrongPassword; // a damaged slot looks the same
        } else {
            t_headerError = driveLastError();
        }
        if (!opened)
            image.slot() = kept;
    }
    explicit_bzero(&kept, sizeof kept);
    if (opened)
        t_headerError = ErrorNone;
    return opened;
}

bool storeSlot(const tHeaderImage& image, const std::string& path, const char* password) {
    if (!image.validIndex())
        return failWith(ErrorInvalidParameter);
    IPelkDriveControl* control = driveControl();
    if (control == nullptr)
        return failWith(ErrorNotAvailable);

    tHeaderImage fileImage;
    if (!readHeader(path, fileImage))
        return false;
    fileImage.slotIndex = image.slotIndex;
    KeySlot& slot = fileImage.slot();
    slot = image.slot();
    slot.checksum = slotChecksum(*control, slot);
    if (!control->encryptBuffer(&slot, &slot, Qvc::SlotSize, sealingPassword(password)))
        return failWith(ErrorSystemCall);
    // A sealed slot whose first word came out zero would read as free and be overwritten by
    // the next subcontainer (a 1 in 2^32 chance): refuse rather than lose it.
    if (firstWord(slot) == 0)
        return failWith(ErrorInvalidParameter);
    if (!writeHeader(path, fileImage))
        return false;
    t_headerError = ErrorNone;
    return true;
}

bool openAnySlot(const char* password, tHeaderImage& image, const std::string& path) {
    for (int32_t index = 0; index < Qvc::SlotCount; ++index) {
        image.slotIndex = index;
        if (openSlot(password, image, path))
            return true;
        if (t_headerError == ErrorContainerUnreadable)
            break; // the file itself is the problem; other slots cannot do better
    }
    image.slotIndex = 0;
    return false;
}

int findFreeSlot(const tHeaderImage& image) {
    for (int index = 0; index < Qvc::SlotCount; ++index) {
        if (firstWord(image.header.slots[index]) == 0)
            return index;
    }
    return -1;
}

bool createStorage(tHeaderImage& image, const std::string& path, const char* password,
                   tStorageProgress* progress) {
    if (!image.validIndex())
        return failWith(ErrorInvalidParameter);
    const bool newFile = image.slotIndex == 0;
    const int flags = O_WRONLY | O_CLOEXEC | (newFile ? O_CREAT | O_TRUNC : 0);
    FileHandle file(::open(path.c_str(), flags, 0600));
    if (!file.valid())
        return failWith(ErrorContainerUnreadable);

    const int64_t originalSize = file.size();
    // A subcontainer goes behind an existing container, never over its header.
    if (originalSize < 0 || (!newFile && originalSize < static_cast<int64_t>(Qvc::HeaderSize)))
        return failWith(ErrorContainerUnreadable);
    if (!newFile && !holdsContainer(path))
        return failWith(ErrorContainerUnreadable);

    KeySlot& slot = image.slot();
    slot.dataOffset = newFile ? Qvc::HeaderSize : static_cast<uint64_t>(originalSize);
    const uint64_t start = slot.dataOffset;
    const uint64_t dataSize = slot.dataSize;

    // Undo on failure: a new file goes, an existing container gets its old length back.
    auto undo = [&](uint32_t reason) {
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
        return failWith(reason);
    };

    // A new file must hold the header even before its data area exists.
    uint64_t end = newFile ? 0 : static_cast<uint64_t>(originalSize);
    if (progress == nullptr) {
        if (!growFile(file.get(), end, start + dataSize))
            return undo(ErrorContainerUnreadable);
    } else {
        for (int step = 1; step <= 100; ++step) {
            const uint64_t next = start + static_cast<uint64_t>(step) * dataSize / 100;
            if (!growFile(file.get(), end, next))
                return undo(ErrorContainerUnreadable);
            end = std::max(end, next);
            // Closing after every percent commits the growth step by step.
            if (!file.close())
                return undo(ErrorContainerUnreadable);
            if (!progress->step(step))
                return undo(ErrorNone);
            if (step < 100) {
                file.reset(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
                if (!file.valid())
                    return undo(ErrorContainerUnreadable);
            }
        }
    }
    if (!file.close())
        return undo(ErrorContainerUnreadable);
    if (!storeSlot(image, path, password))
        return undo(t_headerError);
    return true;
}

bool mountSlot(const char* password, tHeaderImage& image, const std::string& path, bool readOnly,
               char letter) {
    if (!openSlot(password, image, path))
        return false;
    IPelkDriveControl* control = driveControl();
    if (!control->driverIsRunning())
        return failWith(driveLastError());
    const KeySlot& slot = image.slot();
    const char chosen = letter != 0 ? letter : static_cast<char>(slot.driveLetter);
    const bool mounted = control->mountContainer(
        chosen, static_cast<uint32_t>(slot.dataSize), static_cast<uint32_t>(slot.dataSize >> 32),
        slot.cipherId, password != nullptr ? password : "", slot.storedKey, LocationFile,
        static_cast<uint32_t>(slot.dataOffset), static_cast<uint32_t>(slot.dataOffset >> 32),
        readOnly, path.c_str());
    if (!mounted)
        return failWith(driveLastError());
    if (IContainerLists* lists = containerLists();
        lists != nullptr && lists->autoAddFavorite() && !lists->isFavourite(path))
        lists->addFavourite(path);
    t_headerError = ErrorNone;
    return true;
}

bool mountAnySlot(const char* password, tHeaderImage& image, const std::string& path, bool readOnly,
                  char letter) {
    // The reason reported is the most telling one met: a slot that opened but would not mount
    // says more than the slots the password did not fit.
    uint32_t reason = ErrorWrongPassword;
    for (int32_t index = 0; index < Qvc::SlotCount; ++index) {
        image.slotIndex = index;
        if (mountSlot(password, image, path, readOnly, letter))
            return true;
        if (t_headerError != ErrorWrongPassword)
            reason = t_headerError;
        if (t_headerError == ErrorContainerUnreadable)
            break;
    }
    image.slotIndex = 0;
    return failWith(reason);
}

} // namespace PelkContainers
