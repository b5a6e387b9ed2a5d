/*
 * Wraps the driver's control requests as plain DeviceIoControl calls on a handle from
 * openDriverControl. Reserve and mount build their records through ReserveRecord and MountRecord;
 * unmount, claim and query fill a low buffer here. Each call returns false when its buffer cannot
 * be had or the request fails. Mount takes the volume number that reserve returns, which
 * reserveAndMount chains.
 */
#include "testsupport/DriverVolumes.h"

#include "VolumeRecords.h"
#include "win32/Win32.h"

namespace TestSupport {

using namespace VDisk;

HANDLE openDriverControl() {
    return CreateFileA("\\\\.\\PelkDriveControl0", GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

bool reserveVolume(HANDLE control, char letter, tReservedVolume& volume) {
    ReserveRecord record(letter);
    DWORD returned = 0;
    // The record is both input and output: the driver's answer overwrites it in place, and it is
    // read only after the request succeeded.
    if (!record.valid() ||
        !DeviceIoControl(control, IOCTL_VDISK_RESERVE, record.data(), sizeof(VDiskReserve),
                         record.data(), sizeof(VDiskReserve), &returned, nullptr))
        return false;
    volume = record.answer();
    return true;
}

bool mountOnVolume(HANDLE control, uint32_t number, const tVolumeMount& mount) {
    MountRecord record(number, mount);
    DWORD returned = 0;
    return record.valid() && DeviceIoControl(control, IOCTL_VDISK_MOUNT, record.data(),
                                             sizeof(VDiskMount), nullptr, 0, &returned, nullptr);
}

bool reserveAndMount(HANDLE control, char letter, const tVolumeMount& mount,
                     tReservedVolume& volume) {
    // Mount runs only after a successful reserve; when mount fails, volume still holds the
    // reserved number.
    return reserveVolume(control, letter, volume) && mountOnVolume(control, volume.number, mount);
}

namespace {

// Unmount and claim share one record shape: the volume number in the first 32 bits of an
// UnmountLength buffer.
bool volumeRequest(HANDLE control, uint32_t code, uint32_t number) {
    Win32::LowBuffer record(UnmountLength);
    if (!record.data())
        return false;
    *record.as<uint32_t>() = number;
    DWORD returned = 0;
    return DeviceIoControl(control, code, record.data(), UnmountLength, nullptr, 0, &returned,
                           nullptr);
}

} // namespace

bool unmountVolume(HANDLE control, uint32_t number) {
    return volumeRequest(control, IOCTL_VDISK_UNMOUNT, number);
}

bool claimUnmount(HANDLE control, uint32_t number) {
    return volumeRequest(control, IOCTL_VDISK_CLAIM_UNMOUNT, number);
}

bool queryLetter(HANDLE control, char letter, VDiskQuery& answer) {
    Win32::LowBuffer record(sizeof(VDiskQuery));
    if (!record.data())
        return false;
    record.as<VDiskQuery>()->driveLetter = static_cast<uint8_t>(letter);
    DWORD returned = 0;
    if (!DeviceIoControl(control, IOCTL_VDISK_QUERY, record.data(), sizeof(VDiskQuery), nullptr, 0,
                         &returned, nullptr))
        return false;
    // The reply is read back out of the same buffer that was sent, since no separate output buffer
    // is passed.
    answer = *record.as<VDiskQuery>();
    return true;
}

} // namespace TestSupport
