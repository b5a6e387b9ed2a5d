#include "DriverClient.h"

#include "shared/CipherIds.h"
#include "win32/Win32.h"

#include <cstring>
#include <filesystem>
#include <fstream>

using namespace VDisk;

namespace ServiceTests {

namespace {

HANDLE openControl() {
    return CreateFileA("\\\\.\\PelkDriveControl0", GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

} // namespace

void makeContainer(const std::string& path, uint64_t size) {
    std::ofstream(path).close();
    std::filesystem::resize_file(path, size);
}

bool reserveAndMount(const std::string& container, uint64_t size, char letter,
                     tMountedVolume& volume) {
    HANDLE control = openControl();
    if (control == INVALID_HANDLE_VALUE) {
        return false;
    }
    Win32::LowBuffer reserve(sizeof(VDiskReserve));
    reserve.as<VDiskReserve>()->driveLetter = static_cast<uint8_t>(letter);
    DWORD returned = 0;
    bool done = DeviceIoControl(control, IOCTL_VDISK_RESERVE, reserve.data(), sizeof(VDiskReserve),
                                reserve.data(), sizeof(VDiskReserve), &returned, nullptr);
    if (done) {
        volume.number = reserve.as<VDiskReserve>()->volumeNumber;
        volume.linkPending = reserve.as<VDiskReserve>()->linkPending != 0;
        Win32::LowBuffer record(sizeof(VDiskMount));
        Win32::LowBuffer path(container.size() + 1);
        Win32::LowBuffer password(16);
        std::memcpy(path.data(), container.c_str(), container.size() + 1);
        std::strcpy(password.as<char>(), "secret");
        auto* r = record.as<VDiskMount>();
        r->volumeNumber = volume.number;
        r->storeKind = StoreKindFile;
        r->dataSize = size;
        r->path = path.address();
        r->cipherId = CipherIds::Aes256;
        r->password = password.address();
        for (size_t i = 0; i < StoredKeyBytes; ++i) {
            r->storedKey[i] = static_cast<uint8_t>(i * 5 + 3);
        }
        done = DeviceIoControl(control, IOCTL_VDISK_MOUNT, record.data(), sizeof(VDiskMount),
                               nullptr, 0, &returned, nullptr);
    }
    CloseHandle(control);
    return done;
}

bool unmountVolume(uint32_t number) {
    HANDLE control = openControl();
    if (control == INVALID_HANDLE_VALUE) {
        return false;
    }
    Win32::LowBuffer record(8);
    *record.as<uint32_t>() = number;
    DWORD returned = 0;
    bool done = DeviceIoControl(control, IOCTL_VDISK_UNMOUNT, record.data(), 8, nullptr, 0,
                                &returned, nullptr);
    CloseHandle(control);
    return done;
}

bool queryLetter(char letter, VDiskQuery& answer) {
    HANDLE control = openControl();
    if (control == INVALID_HANDLE_VALUE) {
        return false;
    }
    VDiskQuery record{};
    record.driveLetter = static_cast<uint8_t>(letter);
    DWORD returned = 0;
    bool done = DeviceIoControl(control, IOCTL_VDISK_QUERY, &record, sizeof(record), nullptr, 0,
                                &returned, nullptr);
    CloseHandle(control);
    if (done) {
        answer = record;
    }
    return done;
}

} // namespace ServiceTests
