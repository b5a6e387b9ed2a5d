// Unmounting: the service dismounts the volume and removes the letter, then the driver lets
// the container go.
#include "ControlDevice.h"
#include "DriveOperations.h"
#include "LastError.h"
#include "MountedDrives.h"
#include "ServiceChannel.h"

#include "drivecontrol/CorvendErrors.h"
#include "shared/DriveLetter.h"
#include "shared/ServiceRecords.h"

#include "win32/Win32.h"

#include <cstring>

namespace Corvend {

using namespace PelkDrive;

namespace {

// Asks the service to dismount the volume and drop the letter, and maps the service's answer to
// this library's error codes; any unlisted answer becomes a generic unmount failure.
bool removeLetter(char letter, bool force) {
    PelkService::tQueryUnmountDisk query{};
    query.type = PelkService::QueryUnmountDisk;
    // The path is built as a seven-byte NUL-terminated device path; for 'Q' it is \\.\Q: followed
    // by NUL.
    const char path[] = {'\\', '\\', '.', '\\', letter, ':', 0};
    std::memcpy(query.volumePath, path, sizeof(path));
    query.driveLetter = static_cast<uint8_t>(letter);
    // With force, the service is told not to lock the volume, so a volume in use does not block
    // the unmount.
    query.noLock = force ? 1 : 0;
    switch (serviceRequest(&query, sizeof(query))) {
    case PelkService::ErrorNone:
        return true;
    case NoAnswer:
        return fail(ErrorServiceNotRunning);
    case PelkService::ErrorLockVolume:
        return fail(ErrorDiskInUse);
    case PelkService::ErrorNotOwner:
        return fail(ErrorNotDiskOwner);
    default:
        return fail(ErrorUnmountFailed);
    }
}

} // namespace

// The steps run in order: the driver claims the unmount, then the service removes the letter, then
// the driver releases the volume, and only after that is the mount forgotten.
bool unmountDisk(char letter, bool force) {
    const char target = DriveLetter::upper(letter);
    if (target == 0)
        return fail(ErrorInvalidParameter);
    VDisk::VDiskQuery volume{};
    {
        // This control device is scoped to the block, so it is closed before the service request.
        CControlDevice device;
        if (!device.isOpen())
            return false;
        if (!device.query(target, volume))
            return fail(ErrorDiskNotMounted);
        // An access-denied refusal from the driver means another account owns the disk.
        if (!device.claimUnmount(volume.volumeNumber))
            return fail(GetLastError() == ERROR_ACCESS_DENIED ? ErrorNotDiskOwner
                                                              : ErrorUnmountFailed);
    }
    // A letter already gone (an earlier unmount stopped half-way) needs only the driver step.
    if (letterInUse(target) && !removeLetter(target, force))
        return false;
    // A fresh control device is opened for the final driver step.
    CControlDevice device;
    if (!device.isOpen())
        return false;
    if (!device.unmountVolume(volume.volumeNumber))
        return fail(ErrorUnmountFailed);
    forgetMount(target);
    setLastError(ErrorNone);
    return true;
}

// Every disk of this account (all of them for root); other accounts' disks stay mounted.
bool unmountAll(bool force) {
    // The mounted letters are collected first, and each unmountDisk then opens its own control
    // device.
    std::string mounted;
    {
        CControlDevice device;
        if (!device.isOpen())
            return false;
        VDisk::VDiskQuery volume{};
        for (char letter = 'A'; letter <= 'Z'; ++letter) {
            if (device.query(letter, volume))
                mounted.push_back(letter);
        }
    }
    bool all = true;
    uint32_t firstError = ErrorNone;
    for (char letter : mounted) {
        // Disks owned by other accounts are skipped without counting as failures. Only the first
        // real failure's code is kept, so when every failure is a not-owner refusal the last error
        // ends as ErrorNone.
        if (!unmountDisk(letter, force) && lastError() != ErrorNotDiskOwner && all) {
            all = false;
            firstError = lastError();
        }
    }
    setLastError(firstError);
    return all;
}

} // namespace Corvend
