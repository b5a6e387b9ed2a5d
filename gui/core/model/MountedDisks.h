// The rows of the two container lists, built from what the drive-control library reports.
// Texts are translated here, so the lists only show them.
#pragma once

#include "drivecontrol/IPelkDriveControl.h"

#include <string>
#include <vector>

namespace QuorlinCore {

// One mounted disk, in enumeration order.
struct tMountedRow {
    std::string disk;       // root path "X:\"; its first character is the letter
    std::string sizeMb;     // size / 1048576, truncated
    std::string location;   // "RAM" or "Container"
    std::string encryption; // the cipher's name
    std::string access;     // "Read only" or "Full"
    std::string containerPath;
    std::string folderPath; // where its files are, "" when the system does not say
    uint32_t locationKind = 0;
};

// One favourite, in list order.
struct tFavoriteRow {
    std::string path;
    std::string status; // "Mounted" or "Unmounted"
    int diskIndex = -1; // the mounted row of its disk, -1 when not mounted
};

std::vector<tMountedRow> listMountedDisks(PelkDrive::IPelkDriveControl* control);

// The position of the disk mounted from path (compared exactly), or -1.
int mountedIndexOf(const std::vector<tMountedRow>& disks, const std::string& path);
// The same against a fresh enumeration.
bool isContainerMounted(PelkDrive::IPelkDriveControl* control, const std::string& path, int& index);

std::vector<tFavoriteRow> favoriteRows(const std::vector<std::string>& favorites,
                                       const std::vector<tMountedRow>& disks);

// The letter a row stands for: the first character of its disk text, or 0.
char letterOf(const std::string& disk);

// "Containers mounted: %d" or "There are no mounted containers", translated.
std::string mountedStatusText(size_t count);

// The tool tip of a mounted row: the container file (or "RAM") and the folder of its files.
std::string mountedRowTip(const tMountedRow& row);

} // namespace QuorlinCore
