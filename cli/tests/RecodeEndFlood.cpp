// A hostile program of another process: sends the driver end-recode requests in a loop (no
// session, a zero one, random ones, and the short form of earlier builds) until killed, as a
// member of the group could to spoil someone else's cipher change.
//   recode_end_flood
#include "shared/VDiskRecords.h"
#include "win32/LowMemory.h"
#include "win32/Win32.h"

#include <cstdint>
#include <cstdio>
#include <random>

int main() {
    std::mt19937_64 random(std::random_device{}());
    Win32::LowBuffer record(VDisk::RecodeSessionLength);
    if (record.data() == nullptr)
        return 2;
    for (uint64_t sent = 0;; ++sent) {
        HANDLE device = CreateFileA("\\\\.\\PelkDriveControl0", GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                    nullptr);
        if (device == INVALID_HANDLE_VALUE) {
            Sleep(1);
            continue;
        }
        *record.as<uint64_t>() = sent % 3 == 0 ? 0 : random();
        DWORD returned = 0;
        DeviceIoControl(device, VDisk::IOCTL_VDISK_END_RECODE, record.data(),
                        sent % 5 == 0 ? 0 : VDisk::RecodeSessionLength, nullptr, 0, &returned,
                        nullptr);
        CloseHandle(device);
        if (sent == 0) {
            std::printf("flooding\n");
            std::fflush(stdout);
        }
    }
}
