/*
 * Answers whether a container file is mounted and which drive letters are taken. On each call it
 * asks the drive driver for its list of drives and compares files by device and inode number, so
 * any name for the same file matches. A disk the driver names no file for is matched by its mount
 * path instead. A file that still matches nothing is probed for a lock held through another open
 * file. mountedPathState tells whether a disk's recorded path still leads to the file that serves
 * it.
 */
#include "MountedContainers.h"

#include "DriveControlAccess.h"
#include "FileHandle.h"

#include "drivecontrol/IEnumDrivesCallback.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <vector>

namespace PelkContainers {

namespace {

// Collects the drives the driver reports through the callback, in the order it calls onDrive.
struct tMountedDisks final : PelkDrive::IEnumDrivesCallback {
    struct Disk {
        char letter;
        std::string container;
        bool identified = false;
        tFileIdentity file;
    };
    std::vector<Disk> disks;

    void onDrive(PelkDrive::IDriveInfo* drive) override {
        if (drive == nullptr)
            return;
        Disk disk{drive->getLetter(), drive->getContainerPath()};
        // identified stays false when the driver cannot name the serving file; such a disk is then
        // matched only by its path.
        disk.identified = drive->getContainerFile(disk.file.device, disk.file.inode);
        disks.push_back(std::move(disk));
    }
};

tMountedDisks mountedDisks() {
    tMountedDisks found;
    PelkDrive::IPelkDriveControl* control = driveControl();
    // Without a driver nothing is mounted.
    if (control != nullptr && control->driverIsRunning())
        control->enumDrives(&found);
    return found;
}

// Another open file holds the file's lock: a mount (shared) or a change (exclusive), of any
// account, which the drive list may not show this one.
bool heldByAnother(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on a named pipe, and anything that is not a regular
    // file counts as not held.
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    int result;
    // Retries only when a signal interrupts; getting the exclusive lock means no other open file
    // holds one.
    while ((result = ::flock(file.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    return result != 0 && errno == EWOULDBLOCK;
}

} // namespace

bool fileIdentityOf(const std::string& path, tFileIdentity& identity) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return false;
    identity = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
    return true;
}

bool fileIsMounted(const tFileIdentity& identity) {
    for (const auto& disk : mountedDisks().disks) {
        if (disk.identified && disk.file == identity)
            return true;
    }
    return false;
}

bool containerIsMounted(const std::string& path) {
    tFileIdentity identity;
    if (!fileIdentityOf(path, identity))
        return false;
    for (const auto& disk : mountedDisks().disks) {
        if (disk.identified) {
            if (disk.file == identity)
                return true;
            continue;
        }
        // A disk the system names no file for: by the path it was mounted from.
        std::error_code error;
        // The error-code form of equivalent returns false instead of throwing when either path
        // cannot be resolved.
        if (!disk.container.empty() && std::filesystem::equivalent(disk.container, path, error))
            return true;
    }
    // Reached only for a path that names a file and matches no listed disk.
    return heldByAnother(path);
}

tMountedPath mountedPathState(PelkDrive::IDriveInfo& drive) {
    const std::string path = drive.getContainerPath();
    tFileIdentity mounted;
    if (path.empty() || !drive.getContainerFile(mounted.device, mounted.inode))
        return tMountedPath::Unknown;
    tFileIdentity named;
    return fileIdentityOf(path, named) && named == mounted ? tMountedPath::Same
                                                           : tMountedPath::Replaced;
}

std::string replacedPathWarning(const std::string& path) {
    return "'" + path +
           "' no longer names the container this disk was mounted from (it was moved, "
           "replaced or deleted since). The disk's data is written to the file it was mounted "
           "from; if no other name leads to that file, the data is lost when the disk is "
           "unmounted.";
}

uint32_t lettersInUse() {
    uint32_t used = 0;
    for (const auto& disk : mountedDisks().disks) {
        // Letters outside A to Z are skipped; 'C', for example, sets bit 2, giving 0x4.
        if (disk.letter >= 'A' && disk.letter <= 'Z')
            used |= 1u << (disk.letter - 'A');
    }
    return used;
}

} // namespace PelkContainers
