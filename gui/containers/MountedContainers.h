// What the system has mounted, as the container operations need to know it: a container that is
// mounted must not be rewritten under its volume, and letters in use are shown as busy.
#pragma once

#include <cstdint>
#include <string>

namespace PelkDrive {
class IDriveInfo;
}

namespace PelkContainers {

// A file as the system knows it, whatever its name.
struct tFileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const tFileIdentity&) const = default;
};

// False when path names nothing (a link is followed).
bool fileIdentityOf(const std::string& path, tFileIdentity& identity);

// True when a mounted disk is served from this file (the same file under any name), or the
// file is held for a mount or a change by any program of any account.
bool containerIsMounted(const std::string& path);
// True when the system reports a mounted disk served from this file.
bool fileIsMounted(const tFileIdentity& identity);

// Whether the container path a disk was mounted from still names the file that serves it.
enum class tMountedPath {
    Same,
    Unknown,  // the system does not say which file serves the disk, or no path is known
    Replaced, // the name now leads to another file, or to none: the disk's writes go to the
              // file that was there when it was mounted
};
tMountedPath mountedPathState(PelkDrive::IDriveInfo& drive);
// The warning for a disk whose path was replaced, naming the path.
std::string replacedPathWarning(const std::string& path);

// Bit i set: letter 'A' + i is in use.
uint32_t lettersInUse();

} // namespace PelkContainers
