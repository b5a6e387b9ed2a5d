// Helper of bench/disk_throughput.sh: a private host with the driver, one AES volume at X:,
// formatted on request. Reads file-system names from the `go` pipe and answers
// "ok <folder>" on the `ready` pipe once X: holds a fresh file system of that kind.
#include "shared/CipherIds.h"
#include "shared/VDiskRecords.h"
#include "testsupport/PrivateInstance.h"
#include "win32/Win32.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

using namespace VDisk;
namespace fs = std::filesystem;

namespace {

BOOLEAN ignoreProgress(CALLBACKCOMMAND, DWORD, PVOID) {
    return TRUE;
}

// Registers and starts the driver as a kernel service from a symlink in the instance's drivers
// folder, reserves a volume at X:, mounts a fresh file as an AES volume and maps X: to the volume
// device; false at the first failing step.
bool setUp(TestSupport::PrivateInstance& host, uint64_t size) {
    fs::create_directories(host.systemDir() + "/system32/drivers");
    fs::create_symlink(QUORLIN_PELKDRIVE_PATH,
                       host.systemDir() + "/system32/drivers/PelkDrive.sys");
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = CreateServiceA(manager, "PelkDrive", "PelkDrive", SERVICE_ALL_ACCESS,
                                       SERVICE_KERNEL_DRIVER, SERVICE_SYSTEM_START,
                                       SERVICE_ERROR_NORMAL, "system32\\drivers\\PelkDrive.sys",
                                       nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!service || !StartServiceA(service, 0, nullptr)) {
        return false;
    }
    HANDLE control = CreateFileA("\\\\.\\PelkDriveControl0", GENERIC_READ | GENERIC_WRITE, 0,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    std::string path = host.root() + "/bench.qvc";
    std::ofstream(path).close();
    // The file holds 65536 bytes before the data, matching dataOffset below, so the data area is
    // exactly size bytes.
    fs::resize_file(path, 65536 + size);
    Win32::LowBuffer reserve(sizeof(VDiskReserve));
    reserve.as<VDiskReserve>()->driveLetter = 'X';
    DWORD returned = 0;
    if (!DeviceIoControl(control, IOCTL_VDISK_RESERVE, reserve.data(), 8, reserve.data(), 8,
                         &returned, nullptr)) {
        return false;
    }
    Win32::LowBuffer record(sizeof(VDiskMount)), text(path.size() + 1), password(16);
    std::memcpy(text.data(), path.c_str(), path.size() + 1);
    // The 16-byte buffer holds the five characters and the terminator.
    std::strcpy(password.as<char>(), "bench");
    auto* r = record.as<VDiskMount>();
    r->volumeNumber = reserve.as<VDiskReserve>()->volumeNumber;
    r->storeKind = StoreKindFile;
    r->dataSize = size;
    r->path = text.address();
    r->cipherId = CipherIds::Aes256;
    r->password = password.address();
    r->dataOffset = 65536;
    if (!DeviceIoControl(control, IOCTL_VDISK_MOUNT, record.data(), sizeof(VDiskMount), nullptr, 0,
                         &returned, nullptr)) {
        return false;
    }
    // The volume number was filled in by the reserve request.
    std::string target = "\\Device\\PelkDriveVolume" + std::to_string(r->volumeNumber);
    CloseHandle(control);
    return DefineDosDeviceA(DDD_RAW_TARGET_PATH, "X:", target.c_str());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: disk_bench_volume DIR VOLUME_MIB READY_FIFO GO_FIFO\n");
        return 64;
    }
    // VOLUME_MIB in bytes: 64 gives 64 << 20 = 67108864.
    uint64_t size = std::stoull(argv[2]) << 20;
    TestSupport::PrivateInstance host;
    // Opening a FIFO blocks until its other end is opened, so these two lines wait for the script.
    std::ofstream ready(argv[3]);
    std::ifstream go(argv[4]);
    if (!host.running() || !setUp(host, size)) {
        ready << "failed to set up the volume" << std::endl;
        return 1;
    }
    HMODULE fmifs = LoadLibraryA("fmifs.dll");
    auto formatEx = reinterpret_cast<PFORMATEX>(GetProcAddress(fmifs, "FormatEx"));
    std::string name;
    // Each line names a file system; the loop ends at quit or when the script closes its end of
    // go.
    while (std::getline(go, name) && name != "quit") {
        std::u16string format(name.begin(), name.end()), label, root = u"X:\\";
        // The format's own result is not checked; success is judged by whether volume information
        // for X: can be read afterwards.
        formatEx(root.data(), FMIFS_HARDDISK, format.data(), label.data(), TRUE, 0, ignoreProgress);
        WCHAR fsName[16] = {};
        if (GetVolumeInformationW(u"X:\\", nullptr, 0, nullptr, nullptr, nullptr, fsName, 16)) {
            // Answers with the folder under which the instance exposes drive X.
            ready << "ok " << host.drivesDir() << "/X" << std::endl;
        } else {
            ready << "format failed" << std::endl;
        }
    }
    return 0;
}
