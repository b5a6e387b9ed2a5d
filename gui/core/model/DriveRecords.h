// The drives the drive chooser lists: one record per drive of the asked type whose volume and
// free-space queries both answer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace QuorlinCore {

struct tDriveRecord {
    std::string root; // "X:" for a drive letter, the mount point for a removable drive
    std::string label;
    std::string serial; // upper-case hexadecimal
    std::string fileSystem;
    uint32_t maxComponentLength = 0;
    uint32_t fileSystemFlags = 0;
    uint64_t freeBytes = 0;
    uint64_t totalBytes = 0;
};

// Drive letters A..Z of the logical-drive mask whose type is `driveType` (DRIVE_FIXED, ...).
std::vector<tDriveRecord> listLetterDrives(unsigned driveType);

// A mounted file system at a folder (a removable drive): false when it cannot be queried.
bool readFolderDrive(const std::string& mountPoint, const std::string& fileSystem,
                     tDriveRecord& record);

} // namespace QuorlinCore
