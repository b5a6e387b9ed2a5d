// What the creation wizard checks before it lets the user move on, without widgets: each page's
// rules over the collected parameters, with the disk facts asked through replaceable queries.
#pragma once

#include "ContainerParams.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace PelkCreation {

using PelkContainers::ContainerParams;

// The facts about the disk that would hold a container file.
struct tDiskQueries {
    // Bytes the user may still write in this folder; nullopt when it cannot be asked.
    std::function<std::optional<uint64_t>(const std::string& folder)> freeBytes;
    // The file-system name of the folder's disk ("FAT", "FAT32", "NTFS", "EXT4", ...); empty
    // when unknown.
    std::function<std::string(const std::string& folder)> fileSystemName;
    // True when a mounted disk is served from this file.
    std::function<bool(const std::string& path)> isMounted;
    // 0 when a new file can be made in the folder, else why not (an errno value). Unset: the
    // system is asked (folderAccessError).
    std::function<int(const std::string& folder)> folderAccess;
};

// Whether the user can make a file in the folder: 0, or ENOENT, ENOTDIR, EACCES, EROFS, ...
int folderAccessError(const std::string& folder);

// The queries of this system: statvfs, the mount table and the drive-control library.
tDiskQueries systemDiskQueries();

// A failed check: the message (English, shown through translate) and its icon.
struct tCheckFailure {
    const char* text = nullptr;
    unsigned icon = 0;
    std::string detail; // shown as it is on the lines after the text: a path, the system's reason
};
using tCheckResult = std::optional<tCheckFailure>;

// The size text as a number: leading blanks, an optional sign, then digits up to the first
// other character ("700 MB (CD700)" is 700). No digits gives 0; too large gives 0 as well.
int32_t parseSizeText(const std::string& text);

// The largest file the file system takes, in MB; 0 for no limit.
uint32_t fileSizeLimitMb(const std::string& fileSystemName);

// Page 0: size, path, the folder (exists, writable), file system limit and free space. A RAM container passes after the size.
tCheckResult checkLocation(const ContainerParams& params, const tDiskQueries& disk);

struct tSecurityPolicy {
    bool allowWeakPasswords = false;
};

// Page 1: password, confirmation, the target's free slots for a subcontainer, the keyfile.
// The subcontainer check opens the target's header with the effective password.
tCheckResult checkSecurity(const ContainerParams& params, const tSecurityPolicy& policy);

} // namespace PelkCreation
