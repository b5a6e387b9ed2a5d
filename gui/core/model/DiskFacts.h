// What the disk panel shows of the selected disk: its space, label, file system, cipher and
// access, read from the system's volume and free-space queries, and where its files are.
#pragma once

#include "drivecontrol/IDriveInfo.h"

#include <cstdint>
#include <string>

namespace QuorlinCore {

struct tDiskFacts {
    bool valid = false;
    std::string rootPath;
    std::string folderPath;    // where the disk's files are (its mount point), "" when unknown
    std::string containerPath; // "" for a memory disk
    uint64_t freeBytes = 0;    // what the user can still write (without root's reserve), as df
    uint64_t totalBytes = 0;
    uint64_t usedBytes = 0; // total less every free block, reserved ones included, as df
    std::string label;
    std::string fileSystem; // the translated "not formatted" when the volume cannot be read
    uint32_t cipherId = 0;
    bool readOnly = false;
};

// A disk's facts; null gives an invalid set.
tDiskFacts readDiskFacts(PelkDrive::IDriveInfo* drive);

// The free share as the pie draws it: an integer percentage of the total (0 for no total).
int freePercent(const tDiskFacts& facts);

} // namespace QuorlinCore
