// Formatting goes through the service, which reports progress as it writes.
#include "ControlDevice.h"
#include "DriveOperations.h"
#include "LastError.h"
#include "MountedDrives.h"
#include "ServiceChannel.h"

#include "drivecontrol/CorvendErrors.h"
#include "shared/DriveLetter.h"
#include "shared/ServiceRecords.h"

#include <array>
#include <cstring>
#include <strings.h>

namespace Corvend {

using namespace PelkDrive;

namespace {

// The names are matched without regard to case, and the spelling in this table, not the caller's,
// is what goes to the service.
constexpr std::array<const char*, 4> FileSystems = {"FAT", "FAT32", "NTFS", "EXT4"};

// Returns the table's own spelling, so "fat32" becomes "FAT32", and returns null for a null or
// unknown name.
const char* knownFileSystem(const char* name) {
    for (const char* known : FileSystems) {
        if (name != nullptr && strcasecmp(name, known) == 0)
            return known;
    }
    return nullptr;
}

} // namespace

bool formatDisk(char letter, const char* fileSystem, const char* label,
                tFormatProgressCallback* callback, bool quick) {
    const char target = DriveLetter::upper(letter);
    // A zero from upper means the argument is not a drive letter.
    if (target == 0)
        return fail(ErrorInvalidParameter);
    const char* name = knownFileSystem(fileSystem);
    if (name == nullptr)
        return fail(ErrorFileSystemUnsupported);
    PelkService::tQueryFormatDisk query{};
    // The label must fit with its terminating zero, so a label as long as the field is refused and
    // the strcpy below stays inside the field.
    if (label != nullptr && std::strlen(label) >= sizeof(query.label))
        return fail(ErrorInvalidParameter);
    {
        // The device gets its own block so that it is closed again before the service request is
        // made.
        CControlDevice device;
        VDisk::VDiskQuery volume{};
        if (!device.isOpen())
            return false;
        // The driver must answer for the letter and the letter must also have a drive link; if
        // either is missing, the drive counts as not mounted.
        if (!device.query(target, volume) || !letterInUse(target))
            return fail(ErrorDiskNotMounted);
    }
    query.type = quick ? PelkService::QueryQuickFormatDisk : PelkService::QueryFormatDisk;
    query.driveLetter = static_cast<uint8_t>(target);
    std::strcpy(query.fileSystem, name);
    if (label != nullptr)
        std::strcpy(query.label, label);
    // The callback may be null; each progress report passes the percent to onProgress and then
    // calls onStep.
    const int32_t error = serviceRequest(&query, sizeof(query), [callback](int32_t percent) {
        if (callback != nullptr) {
            callback->onProgress(percent);
            callback->onStep();
        }
    });
    if (error == NoAnswer)
        return fail(ErrorServiceNotRunning);
    if (error == PelkService::ErrorNotOwner)
        return fail(ErrorNotDiskOwner);
    if (error != PelkService::ErrorNone)
        return fail(ErrorFormatFailed);
    setLastError(ErrorNone);
    return true;
}

} // namespace Corvend
