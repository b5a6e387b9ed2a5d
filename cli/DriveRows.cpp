/*
 * Formats mounted disks as fixed-width table rows and decides which disks the caller may see.
 * printDriveHeader and printDriveRow share one format string, so the column widths line up. Each
 * row's cells come from cipherName, locationName and formatSize.
 */
#include "DriveRows.h"

#include "SystemCheck.h"
#include "drivecontrol/IPelkDriveControl.h"
#include "shared/CipherIds.h"
#include "win32/Volumes.h"

#include <cstdio>
#include <ostream>
#include <unistd.h>

namespace Cli {

std::string cipherName(uint32_t id) {
    const auto name = CipherIds::nameOf(id);
    // An id with no known name still prints, for example as "unknown (7)" for id 7.
    return name.empty() ? "unknown (" + std::to_string(id) + ")" : std::string(name);
}

std::string locationName(PelkDrive::IDriveInfo& drive) {
    if (drive.getLocation() == VDisk::StoreKindMemory)
        return "RAM";
    const std::string path = drive.getContainerPath();
    // A file-backed disk with an empty container path falls back to the word "file".
    return path.empty() ? "file" : path;
}

void printDriveHeader(std::ostream& out) {
    char line[200];
    std::snprintf(line, sizeof line, "%-7s %-10s %-42s %-6s %s\n", "Letter", "Size", "Cipher",
                  "Access", "Container");
    out << line;
}

void printDriveRow(std::ostream& out, PelkDrive::IDriveInfo& drive) {
    char line[1200];
    const std::string letter = std::string(1, drive.getLetter()) + ":";
    std::snprintf(line, sizeof line, "%-7s %-10s %-42s %-6s %s\n", letter.c_str(),
                  formatSize(drive.getSize()).c_str(), cipherName(drive.getCipherId()).c_str(),
                  drive.isReadOnly() ? "read" : "write", locationName(drive).c_str());
    out << line;
}

bool isCallersDisk(char letter) {
    if (::geteuid() == 0)
        return true;
    const char volume[] = {letter, ':', 0};
    DWORD owner = 0;
    // The owner lookup takes the letter as the text "X:". A failed lookup counts as another user's
    // disk, so that disk is hidden.
    return GetVolumeOwner(volume, &owner) && owner == ::geteuid();
}

} // namespace Cli
