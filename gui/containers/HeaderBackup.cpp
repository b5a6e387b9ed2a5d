/*
 * Saves a container's header to a separate file and writes such a file back over the container.
 * backupHeader reads the first header-sized block, encrypts it with headerFilePassword through the
 * drive control, and writes it out through COutputFile. restoreHeader decrypts a header file and
 * takes the container's exclusive lock. Unless forced, it checks that the password opens a slot
 * whose data area fits the file's size and decrypts to a known file system. It then writes the
 * header at offset 0 and syncs it. Both functions run checkContainerPath and checkHeaderPath
 * before reading anything.
 */
#include "HeaderBackup.h"

#include "ContainerLock.h"

#include "DriveControlAccess.h"
#include "FileHandle.h"
#include "HeaderFilePassword.h"
#include "MountedContainers.h"
#include "OutputFile.h"
#include "RecodeJournal.h"
#include "SlotSeal.h"

#include "shared/CipherIds.h"
#include "shared/KeySlot.h"

#include "cipher/BlockCipher.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace PelkContainers {

namespace {

// stat follows symbolic links; an empty path is refused before stat is called.
bool isRegularFile(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Wipes the header bytes when they go.
struct tHeaderBytes final {
    uint8_t bytes[Qvc::HeaderSize] = {};
    ~tHeaderBytes() { explicit_bzero(bytes, sizeof bytes); }
};

// Compares strlen(text) bytes starting at at; the caller must have that many bytes there.
bool hasText(const uint8_t* data, size_t at, const char* text) {
    return std::memcmp(data + at, text, std::strlen(text)) == 0;
}

// Decrypts the start of the slot's data area as the driver would and looks for a file system.
bool dataAreaOpens(int fd, const Qvc::KeySlot& slot, const std::string& password) {
    // A data area smaller than the probe cannot hold a recognisable start and counts as not
    // opening.
    if (slot.dataSize < FileSystemProbeBytes)
        return false;
    std::vector<uint8_t> data(FileSystemProbeBytes);
    if (!readAllAt(fd, data.data(), data.size(), slot.dataOffset))
        return false;
    bool opened = true;
    // A non-encrypting cipher leaves the bytes as read; an encrypting one derives the key from the
    // password and the stored key and decrypts the bytes in place.
    if (CipherIds::isEncrypting(slot.cipherId)) {
        Driver::CipherPtr cipher = Driver::createCipher(slot.cipherId);
        opened = cipher && Driver::keyFromPassword(*cipher, password.c_str(), slot.storedKey) &&
                 Driver::openSectors(*cipher, data.data(), 0, data.size());
    }
    const bool known = opened && knownFileSystemAtStart(data.data(), data.size());
    // The decrypted bytes are wiped whether or not a file system was found.
    explicit_bzero(data.data(), data.size());
    return known;
}

} // namespace

bool knownFileSystemAtStart(const uint8_t* data, size_t length) {
    if (length < FileSystemProbeBytes)
        return false;
    // A FAT volume needs the signature at 510 and its type text at 54 or, for FAT32, at 82; NTFS
    // needs only its name at 3.
    const bool bootSignature = data[510] == 0x55 && data[511] == 0xAA;
    const bool fat = bootSignature && (hasText(data, 54, "FAT12   ") ||
                                       hasText(data, 54, "FAT16   ") ||
                                       hasText(data, 54, "FAT     ") ||
                                       hasText(data, 82, "FAT32   "));
    const bool ntfs = hasText(data, 3, "NTFS    ");
    // The superblock's magic, with a block size of 1 to 64 KB (log 0..6) to make chance rarer.
    const bool ext = data[1080] == 0x53 && data[1081] == 0xEF && data[1048] <= 6 &&
                     data[1049] == 0 && data[1050] == 0 && data[1051] == 0;
    return fat || ntfs || ext;
}

const char* headerFileMessage(tHeaderFileResult result) {
    // Each result has its own text; the empty string is reached only by a value outside the
    // enumeration.
    switch (result) {
    case tHeaderFileResult::Done:
        return "Success";
    case tHeaderFileResult::InvalidContainerPath:
        return "Invalid container path";
    case tHeaderFileResult::InvalidHeaderPath:
        return "Invalid security header path";
    case tHeaderFileResult::ContainerInUse:
        return "Container is used. Please, unmount it and try again";
    case tHeaderFileResult::ChangePending:
        return "An algorithm change of this container did not finish. Finish it or roll it back "
               "before its header is replaced.";
    case tHeaderFileResult::CannotOpenContainer:
        return "Can not open container";
    case tHeaderFileResult::CannotCreateHeader:
        return "Can not create security header";
    case tHeaderFileResult::CannotReadHeader:
        return "Can not security header";
    case tHeaderFileResult::NotAHeaderFile:
        return "This is not a security header file: it must be exactly 512 bytes long.";
    case tHeaderFileResult::WrongPassword:
        return "The container's key slot in this security header does not open with the "
               "password.";
    case tHeaderFileResult::NotThisContainer:
        return "This security header does not fit this container's size; it belongs to another "
               "container.";
    case tHeaderFileResult::NoFileSystem:
        return "The container's data does not open with this security header's key as a file "
               "system (FAT, FAT32, NTFS or ext4); the header probably belongs to another "
               "container.";
    case tHeaderFileResult::CannotWriteContainer:
        return "Can not write to container";
    }
    return "";
}

tHeaderFileResult checkContainerPath(const std::string& container, bool restore) {
    // For a backup nothing more is asked, so a mounted container can still be backed up.
    if (!isRegularFile(container))
        return tHeaderFileResult::InvalidContainerPath;
    if (restore) {
        // For a restore, the file must open for writing and not be mounted; this is an early
        // answer, and the lock taken later decides.
        FileHandle probe(openContainerFile(container, O_RDWR));
        if (!probe.valid() || containerIsMounted(container))
            return tHeaderFileResult::ContainerInUse;
    }
    return tHeaderFileResult::Done;
}

tHeaderFileResult checkHeaderPath(const std::string& headerPath, bool restore) {
    // A restore reads the header file, so it must already be a regular file; a backup writes it,
    // so the path only has to pass the destination check.
    if (headerPath.empty() || (restore && !isRegularFile(headerPath)))
        return tHeaderFileResult::InvalidHeaderPath;
    if (!restore && !destinationProblem(destinationKind(headerPath)).empty())
        return tHeaderFileResult::InvalidHeaderPath;
    return tHeaderFileResult::Done;
}

tHeaderFileResult backupHeader(const std::string& container, const std::string& headerPath) {
    if (const tHeaderFileResult checked = checkContainerPath(container, false);
        checked != tHeaderFileResult::Done)
        return checked;
    if (const tHeaderFileResult checked = checkHeaderPath(headerPath, false);
        checked != tHeaderFileResult::Done)
        return checked;
    // Wiped on every return by tHeaderBytes' destructor.
    tHeaderBytes header;
    {
        FileHandle file(openContainerFile(container, O_RDONLY));
        // A file shorter than a header has none to save.
        if (!file.valid() || !file.readAt(header.bytes, sizeof header.bytes, 0))
            return tHeaderFileResult::CannotOpenContainer;
    }
    PelkDrive::IPelkDriveControl* control = driveControl();
    // Encrypted in place; a missing drive control counts as a failure to create the header.
    if (control == nullptr ||
        !control->encryptBuffer(header.bytes, header.bytes, sizeof header.bytes,
                                headerFilePassword().c_str()))
        return tHeaderFileResult::CannotCreateHeader;
    // An older backup of the same name is replaced only by a complete new one; a device or a
    // pipe is written directly.
    COutputFile out;
    std::string error;
    // The backup only counts once commit succeeds; a failure in any of the three steps gives
    // CannotCreateHeader.
    if (!out.create(headerPath, error) || !out.write(header.bytes, sizeof header.bytes, error) ||
        !out.commit(error))
        return tHeaderFileResult::CannotCreateHeader;
    return tHeaderFileResult::Done;
}

tHeaderFileResult restoreHeader(const std::string& headerPath, const std::string& container,
                                const std::string& password, bool force) {
    if (const tHeaderFileResult checked = checkContainerPath(container, true);
        checked != tHeaderFileResult::Done)
        return checked;
    if (const tHeaderFileResult checked = checkHeaderPath(headerPath, true);
        checked != tHeaderFileResult::Done)
        return checked;
    // A pending cipher change stops the restore before the header file is opened.
    if (CRecodeJournal::exists(container))
        return tHeaderFileResult::ChangePending;

    tHeaderBytes header;
    {
        FileHandle file(::open(headerPath.c_str(), O_RDONLY | O_CLOEXEC));
        if (!file.valid())
            return tHeaderFileResult::CannotReadHeader;
        // The size must be exactly HeaderSize: a 511- or 513-byte file gives NotAHeaderFile before
        // anything is read.
        if (file.size() != static_cast<int64_t>(Qvc::HeaderSize))
            return tHeaderFileResult::NotAHeaderFile;
        if (!file.readAt(header.bytes, sizeof header.bytes, 0))
            return tHeaderFileResult::CannotReadHeader;
    }
    PelkDrive::IPelkDriveControl* control = driveControl();
    // Decrypted in place with the same headerFilePassword that backupHeader encrypts with.
    if (control == nullptr ||
        !control->decryptBuffer(header.bytes, header.bytes, sizeof header.bytes,
                                headerFilePassword().c_str()))
        return tHeaderFileResult::CannotReadHeader;

    // Held until the header is written: no mount or change of the file starts meanwhile.
    CContainerLock lock;
    // The lock is taken only after the header file has been read and decrypted, so a bad header
    // file never holds the container.
    switch (lock.acquire(container)) {
    case tLockResult::Held:
        break;
    case tLockResult::InUse:
        return tHeaderFileResult::ContainerInUse;
    case tLockResult::CannotOpen:
        return tHeaderFileResult::CannotOpenContainer;
    }
    const FileHandle& file = lock.file();
    // force skips the password, size and file-system checks and writes the header as decrypted.
    if (!force) {
        Qvc::KeySlot slot;
        // The slot is opened from the restored header, not from the container's current one.
        if (!openSlotCopy(header.bytes, password.c_str(), slot))
            return tHeaderFileResult::WrongPassword;
        // Slot 0's data area starts behind the header; what follows it in the file can only
        // be subcontainers, which the saved header must then have slots for.
        const uint64_t end = slot.dataOffset + slot.dataSize;
        bool subcontainers = false;
        // A later slot counts as used when its first four bytes are not all zero.
        for (int index = 1; index < Qvc::SlotCount; ++index) {
            uint32_t first;
            std::memcpy(&first, header.bytes + Qvc::slotOffset(index), sizeof first);
            subcontainers = subcontainers || first != 0;
        }
        const int64_t size = file.size();
        // Example with a 512-byte header: a slot at 512 of 1048576 bytes ends at 1049088, so the
        // container must be exactly that long, or longer with a later slot in use. end >=
        // dataOffset turns away a sum that wrapped past 2^64.
        const bool fits = slot.dataOffset == Qvc::HeaderSize && end >= slot.dataOffset &&
                          (static_cast<int64_t>(end) == size ||
                           (static_cast<int64_t>(end) < size && subcontainers));
        // The data area is decrypted only when the sizes fit.
        const bool opens = fits && dataAreaOpens(file.get(), slot, password);
        // The slot copy is wiped before either result is returned.
        explicit_bzero(&slot, sizeof slot);
        if (!fits)
            return tHeaderFileResult::NotThisContainer;
        if (!opens)
            return tHeaderFileResult::NoFileSystem;
    }
    // A file shorter than a header is not written, so the restore never grows it; fdatasync must
    // succeed before Done is returned.
    if (file.size() < static_cast<int64_t>(Qvc::HeaderSize) ||
        !file.writeAt(header.bytes, sizeof header.bytes, 0) || ::fdatasync(file.get()) != 0)
        return tHeaderFileResult::CannotWriteContainer;
    return tHeaderFileResult::Done;
}

} // namespace PelkContainers
