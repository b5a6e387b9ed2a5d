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
    return reserveVolume(control, letter, volume) && mountOnVolume(control, volume.number, mount);
}

} // namespace TestSupport
