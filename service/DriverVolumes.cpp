#include "DriverVolumes.h"

#include "RequestText.h"
#include "shared/DriveLetter.h"
#include "win32/Devices.h"
#include "win32/Errors.h"
#include "win32/Handles.h"
#include "win32/Process.h"
#include "win32/Volumes.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace PelkService {

HANDLE CDriverVolumes::openDevice(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

HANDLE CDriverVolumes::openDeviceWaiting(const std::string& path, DWORD milliseconds) {
    // Time on the clock, not the pauses alone: on a busy machine each try takes a while too,
    // and the client waits for the answer only so long.
    const DWORD start = GetTickCount();
    for (;;) {
        HANDLE handle = openDevice(path);
        const DWORD error = handle == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        if (handle != INVALID_HANDLE_VALUE || GetTickCount() - start >= milliseconds ||
            (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION &&
             error != ERROR_BUSY))
            return handle;
        Sleep(20);
    }
}

HANDLE CDriverVolumes::openControl() const {
    // Programs unmounting at the same time hold the device in turns for their own requests: a
    // request that found it held would fail although the disk is not in use.
    return openDeviceWaiting(m_settings.controlDevicePath(), HeldDeviceWaitMs);
}

bool CDriverVolumes::query(HANDLE control, uint8_t letter, VDisk::VDiskQuery& answer) {
    if (!DriveLetter::isLetter(letter)) {
        return false;
    }
    // The driver compares the letter byte for byte with the one given at reserve.
    uint8_t other = std::isupper(letter) ? static_cast<uint8_t>(std::tolower(letter))
                                         : static_cast<uint8_t>(std::toupper(letter));
    for (uint8_t asked : {letter, other}) {
        VDisk::VDiskQuery record{};
        record.driveLetter = asked;
        DWORD returned = 0;
        if (DeviceIoControl(control, VDisk::IOCTL_VDISK_QUERY, &record, sizeof(record), nullptr, 0,
                            &returned, nullptr)) {
            record.mountLink[VDisk::MountLinkBytes / 2 - 1] = 0;
            answer = record;
            return true;
        }
    }
    return false;
}

bool CDriverVolumes::takeUnmountClaim(uint32_t number) const {
    // The program that claimed may still hold the exclusive control device for a moment.
    HANDLE control = openDeviceWaiting(m_settings.controlDevicePath(), HeldDeviceWaitMs);
    if (control == INVALID_HANDLE_VALUE) {
        return false;
    }
    uint32_t record[VDisk::UnmountLength / sizeof(uint32_t)] = {number};
    DWORD returned = 0;
    const bool taken = DeviceIoControl(control, VDisk::IOCTL_VDISK_TAKE_UNMOUNT_CLAIM, record,
                                       sizeof(record), nullptr, 0, &returned, nullptr);
    CloseHandle(control);
    return taken;
}

bool CDriverVolumes::find(uint8_t letter, VDisk::VDiskQuery& answer) const {
    HANDLE control = openControl();
    if (control == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool found = query(control, letter, answer);
    CloseHandle(control);
    return found;
}

std::string CDriverVolumes::mountPointName(const VDisk::VDiskQuery& answer) {
    std::u16string link(answer.mountLink);
    if (link.size() < 4) {
        return {};
    }
    // "\??\Volume{...}" -> "\\?\Volume{...}\"
    return toAnsi(u"\\\\?" + link.substr(3) + u"\\");
}

std::string CDriverVolumes::volumeAtLetter(char letter) {
    const char root[] = {letter, ':', '\\', 0};
    char name[1024] = {};
    if (!GetVolumeNameForVolumeMountPointA(root, name, sizeof(name))) {
        return {};
    }
    name[sizeof(name) - 1] = 0;
    return name;
}

bool CDriverVolumes::isDevicePath(const std::string& path, uint32_t number) const {
    std::string expected = "\\Device\\" + m_settings.volumeName + std::to_string(number);
    return strcasecmp(path.c_str(), expected.c_str()) == 0;
}

bool CDriverVolumes::isOpenPath(const std::string& path, uint8_t letter, uint32_t number) const {
    std::string byLetter = std::string("\\\\.\\") + DriveLetter::upper(letter) + ":";
    std::string byDevice = "\\\\.\\" + m_settings.volumeName + std::to_string(number);
    return strcasecmp(path.c_str(), byLetter.c_str()) == 0 ||
           strcasecmp(path.c_str(), byDevice.c_str()) == 0;
}

bool CDriverVolumes::ownsLetter(uint8_t letter, VDisk::VDiskQuery& answer) const {
    if (!find(letter, answer)) {
        return false;
    }
    std::string mounted = volumeAtLetter(DriveLetter::upper(letter));
    return mounted.empty() || mounted == mountPointName(answer);
}

} // namespace PelkService
