#include "ControlDevice.h"

#include "DeviceNames.h"
#include "LastError.h"

#include "drivecontrol/CorvendErrors.h"
#include "win32/Win32.h"

#include <cstring>

namespace Corvend {

using namespace PelkDrive;

CControlDevice::CControlDevice() {
    HANDLE handle =
        CreateFileA(readDeviceNames().controlDevicePath().c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        // Another program holds the exclusive device: the driver runs but is busy.
        setLastError(error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
                             error == ERROR_BUSY
                         ? ErrorSystemCall
                         : ErrorDriverNotRunning);
        return;
    }
    m_handle = handle;
}

CControlDevice::~CControlDevice() {
    close();
}

void CControlDevice::close() {
    if (m_handle != nullptr)
        CloseHandle(static_cast<HANDLE>(m_handle));
    m_handle = nullptr;
}

bool CControlDevice::control(uint32_t code, void* record, uint32_t length, bool answerInRecord) {
    if (m_handle == nullptr)
        return false;
    DWORD returned = 0;
    return DeviceIoControl(static_cast<HANDLE>(m_handle), code, record, length,
                           answerInRecord ? record : nullptr, answerInRecord ? length : 0,
                           &returned, nullptr);
}

bool CControlDevice::query(char letter, VDisk::VDiskQuery& answer) {
    Win32::LowBuffer record(sizeof(VDisk::VDiskQuery));
    if (record.data() == nullptr)
        return false;
    record.as<VDisk::VDiskQuery>()->driveLetter = static_cast<uint8_t>(letter);
    if (!control(VDisk::IOCTL_VDISK_QUERY, record.data(), sizeof(VDisk::VDiskQuery)))
        return false;
    std::memcpy(&answer, record.data(), sizeof(answer));
    answer.mountLink[VDisk::MountLinkBytes / 2 - 1] = 0;
    return true;
}

bool CControlDevice::unmountVolume(uint32_t number) {
    Win32::LowBuffer record(VDisk::UnmountLength);
    if (record.data() == nullptr)
        return false;
    *record.as<uint32_t>() = number;
    return control(VDisk::IOCTL_VDISK_UNMOUNT, record.data(), VDisk::UnmountLength);
}

} // namespace Corvend
