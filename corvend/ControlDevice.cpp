/*
 * Wraps the driver's control device in an object that opens it in its constructor and closes it in
 * its destructor, retrying the open while another program holds the device. Requests go through
 * control, which passes a record held in a LowBuffer to DeviceIoControl and can take the answer
 * back in the same record. The query overloads copy that answer out and force its mount link to
 * end in a zero character.
 */
#include "ControlDevice.h"

#include "DeviceNames.h"
#include "LastError.h"

#include "drivecontrol/CorvendErrors.h"
#include "win32/Win32.h"

#include <cstring>

namespace Corvend {

using namespace PelkDrive;

namespace {

// At 20 ms per retry this allows 1500 sleeps, or 1501 open attempts in all, before giving up.
constexpr DWORD BusyWaitMs = 30000;

// The control device admits one handle at a time and is refused while another program holds
// it; a device that everyone allowed may open tells that apart from a refusal of this account.
bool heldByAnother(DWORD error) {
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION && error != ERROR_BUSY)
        return false;
    // Access 0 asks for no read or write rights, so this open only tests whether this account can
    // open a device at all.
    HANDLE other = CreateFileA("\\\\.\\MountPointManager", 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    if (other == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(other);
    return true;
}

} // namespace

CControlDevice::CControlDevice() {
    const std::string path = readDeviceNames().controlDevicePath();
    // Programs take turns: one waits while another's short request holds the device.
    for (DWORD waited = 0;; waited += 20) {
        HANDLE handle =
            CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            m_handle = handle;
            return;
        }
        // The error is read before heldByAnother runs, because its own CreateFileA call would
        // replace it.
        DWORD error = GetLastError();
        // Any other error, or a failed probe, ends the loop at once without sleeping.
        if (waited < BusyWaitMs && heldByAnother(error)) {
            Sleep(20);
            continue;
        }
        // Still held by another program: the driver runs but is busy.
        setLastError(error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
                             error == ERROR_BUSY
                         ? ErrorSystemCall
                         : ErrorDriverNotRunning);
        // m_handle stays null, so isOpen reports the failure to the caller.
        return;
    }
}

CControlDevice::~CControlDevice() {
    close();
}

void CControlDevice::close() {
    // Setting the handle to null after closing lets close run again, as the destructor does,
    // without closing the handle twice.
    if (m_handle != nullptr)
        CloseHandle(static_cast<HANDLE>(m_handle));
    m_handle = nullptr;
}

bool CControlDevice::control(uint32_t code, void* record, uint32_t length, bool answerInRecord) {
    if (m_handle == nullptr)
        return false;
    DWORD returned = 0;
    // With answerInRecord the driver writes its answer over the request record; otherwise no
    // output buffer is given.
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
    // MountLinkBytes / 2 is the link's length in two-byte characters, so this zeroes its last
    // character even when the driver filled it.
    answer.mountLink[VDisk::MountLinkBytes / 2 - 1] = 0;
    return true;
}

bool CControlDevice::query(char letter, VDisk::VDiskQueryFile& answer) {
    Win32::LowBuffer record(sizeof(VDisk::VDiskQueryFile));
    if (record.data() == nullptr)
        return false;
    record.as<VDisk::VDiskQueryFile>()->query.driveLetter = static_cast<uint8_t>(letter);
    if (!control(VDisk::IOCTL_VDISK_QUERY, record.data(), sizeof(VDisk::VDiskQueryFile)))
        return false;
    std::memcpy(&answer, record.data(), sizeof(answer));
    answer.query.mountLink[VDisk::MountLinkBytes / 2 - 1] = 0;
    return true;
}

bool CControlDevice::unmountVolume(uint32_t number) {
    Win32::LowBuffer record(VDisk::UnmountLength);
    if (record.data() == nullptr)
        return false;
    *record.as<uint32_t>() = number;
    return control(VDisk::IOCTL_VDISK_UNMOUNT, record.data(), VDisk::UnmountLength);
}

bool CControlDevice::claimUnmount(uint32_t number) {
    Win32::LowBuffer record(VDisk::UnmountLength);
    if (record.data() == nullptr)
        return false;
    *record.as<uint32_t>() = number;
    return control(VDisk::IOCTL_VDISK_CLAIM_UNMOUNT, record.data(), VDisk::UnmountLength);
}

} // namespace Corvend
