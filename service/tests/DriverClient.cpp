#include "DriverClient.h"

#include "shared/CipherIds.h"
#include "testsupport/DriverVolumes.h"
#include "win32/Win32.h"

#include <cstring>
#include <filesystem>
#include <fstream>

using namespace VDisk;

namespace ServiceTests {

namespace {

HANDLE openControl() {
    return TestSupport::openDriverControl();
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
    TestSupport::tVolumeMount region;
    region.path = container;
    region.size = size;
    TestSupport::tReservedVolume reserved;
    const bool done = TestSupport::reserveAndMount(control, letter, region, reserved);
    volume.number = reserved.number;
    volume.linkPending = reserved.linkPending;
    CloseHandle(control);
    return done;
}

namespace {

bool volumeRequest(uint32_t code, uint32_t number) {
    HANDLE control = openControl();
    if (control == INVALID_HANDLE_VALUE) {
        return false;
    }
    Win32::LowBuffer record(UnmountLength);
    *record.as<uint32_t>() = number;
    DWORD returned = 0;
    bool done = DeviceIoControl(control, code, record.data(), UnmountLength, nullptr, 0,
                                &returned, nullptr);
    CloseHandle(control);
    return done;
}

} // namespace

bool unmountVolume(uint32_t number) {
    return volumeRequest(IOCTL_VDISK_UNMOUNT, number);
}

bool claimUnmount(uint32_t number) {
    return volumeRequest(IOCTL_VDISK_CLAIM_UNMOUNT, number);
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
