#include "testsupport/DriverVolumes.h"

#include "shared/VDiskRecords.h"
#include "win32/Win32.h"

#include <cstring>

namespace TestSupport {

using namespace VDisk;

HANDLE openDriverControl() {
    return CreateFileA("\\\\.\\PelkDriveControl0", GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

bool reserveVolume(HANDLE control, char letter, tReservedVolume& volume) {
    Win32::LowBuffer record(sizeof(VDiskReserve));
    record.as<VDiskReserve>()->driveLetter = static_cast<uint8_t>(letter);
    DWORD returned = 0;
    if (!DeviceIoControl(control, IOCTL_VDISK_RESERVE, record.data(), sizeof(VDiskReserve),
                         record.data(), sizeof(VDiskReserve), &returned, nullptr))
        return false;
    volume.number = record.as<VDiskReserve>()->volumeNumber;
    volume.linkPending = record.as<VDiskReserve>()->linkPending != 0;
    return true;
}

bool mountOnVolume(HANDLE control, uint32_t number, const tVolumeMount& mount) {
    Win32::LowBuffer record(sizeof(VDiskMount));
    Win32::LowBuffer path(mount.path.size() + 1);
    Win32::LowBuffer password(16);
    std::memcpy(path.data(), mount.path.c_str(), mount.path.size() + 1);
    std::strcpy(password.as<char>(), "secret");
    auto* r = record.as<VDiskMount>();
    r->volumeNumber = number;
    r->storeKind = StoreKindFile;
    r->dataSize = mount.size;
    r->dataOffset = mount.offset;
    r->path = mount.pathAddress != 0 ? mount.pathAddress : path.address();
    r->cipherId = mount.cipherId;
    r->password = password.address();
    r->readOnly = mount.readOnly ? 1 : 0;
    for (size_t i = 0; i < StoredKeyBytes; ++i)
        r->storedKey[i] = static_cast<uint8_t>(i * 5 + 3);
    DWORD returned = 0;
    return DeviceIoControl(control, IOCTL_VDISK_MOUNT, record.data(), sizeof(VDiskMount), nullptr,
                           0, &returned, nullptr);
}

bool reserveAndMount(HANDLE control, char letter, const tVolumeMount& mount,
                     tReservedVolume& volume) {
    return reserveVolume(control, letter, volume) && mountOnVolume(control, volume.number, mount);
}

} // namespace TestSupport
