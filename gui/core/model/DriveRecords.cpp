/*
 * Builds drive records for the drive chooser. Lettered drives come from the logical-drive mask and
 * are filtered by type; each is read through its volume-information and free-space queries. A
 * removable drive mounted at a folder is read through `statvfs`. A drive whose queries fail gets
 * no record.
 */
#include "model/DriveRecords.h"

#include "win32/Volumes.h"

#include <cstdio>
#include <filesystem>
#include <sys/statvfs.h>

namespace QuorlinCore {

namespace {

// Both queries use "X:\". If either fails the result is false, and `listLetterDrives` drops the
// record. The serial is written in upper-case hex: 0x1A2B gives "1A2B".
bool readLetterDrive(char letter, tDriveRecord& record) {
    record.root = std::string(1, letter) + ":";
    const std::string root = record.root + "\\";
    char label[256] = {};
    char fileSystem[64] = {};
    DWORD serial = 0;
    DWORD maxLength = 0;
    DWORD flags = 0;
    if (!GetVolumeInformationA(root.c_str(), label, sizeof label, &serial, &maxLength, &flags,
                               fileSystem, sizeof fileSystem))
        return false;
    ULARGE_INTEGER total{};
    ULARGE_INTEGER totalFree{};
    // `freeBytes` takes the total free count, reserved space included, because no caller-free
    // value is asked for.
    if (!GetDiskFreeSpaceExA(root.c_str(), nullptr, &total, &totalFree))
        return false;
    char serialText[16];
    std::snprintf(serialText, sizeof serialText, "%X", static_cast<unsigned>(serial));
    record.label = label;
    record.serial = serialText;
    record.fileSystem = fileSystem;
    record.maxComponentLength = maxLength;
    record.fileSystemFlags = flags;
    record.totalBytes = total.QuadPart;
    record.freeBytes = totalFree.QuadPart;
    return true;
}

} // namespace

std::vector<tDriveRecord> listLetterDrives(unsigned driveType) {
    std::vector<tDriveRecord> records;
    const DWORD mask = GetLogicalDrives();
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        // Bit 0 is A and bit 25 is Z: a mask of 0x4 lists only C.
        if (!(mask & (1u << (letter - 'A'))))
            continue;
        const std::string root = std::string(1, letter) + ":\\";
        if (GetDriveTypeA(root.c_str()) != driveType)
            continue;
        tDriveRecord record;
        if (readLetterDrive(letter, record))
            records.push_back(std::move(record));
    }
    return records;
}

// `fileSystemFlags` is not written here, so it keeps whatever the passed record already held.
bool readFolderDrive(const std::string& mountPoint, const std::string& fileSystem,
                     tDriveRecord& record) {
    struct statvfs info {};
    if (::statvfs(mountPoint.c_str(), &info) != 0)
        return false;
    record.root = mountPoint;
    // Desktops mount a removable drive at a folder named after its label.
    record.label = std::filesystem::path(mountPoint).filename().string();
    char serialText[24];
    std::snprintf(serialText, sizeof serialText, "%lX", static_cast<unsigned long>(info.f_fsid));
    record.serial = serialText;
    record.fileSystem = fileSystem;
    record.maxComponentLength = static_cast<uint32_t>(info.f_namemax);
    // Both sizes are block counts times the fragment size; `f_bfree` counts reserved blocks as
    // free.
    record.totalBytes = static_cast<uint64_t>(info.f_blocks) * info.f_frsize;
    record.freeBytes = static_cast<uint64_t>(info.f_bfree) * info.f_frsize;
    return true;
}

} // namespace QuorlinCore
