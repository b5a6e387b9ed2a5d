// The driver as a kernel-driver service of a private host, used from other processes through
// the user-mode library: control device, reserve and mount, volume reads and writes.
#include "shared/CipherIds.h"
#include "shared/VDiskRecords.h"
#include "testsupport/DriverVolumes.h"
#include "testsupport/ForkedChild.h"
#include "testsupport/PrivateInstance.h"
#include "win32/Win32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using TestSupport::ForkedChild;
using TestSupport::PrivateInstance;
using namespace VDisk;
namespace fs = std::filesystem;

namespace {

const char* const ControlName = "\\\\.\\PelkDriveControl0";
// Every mount here uses a 1 MiB region 64 KiB into the container.
constexpr uint64_t RegionOffset = 65536;
constexpr uint64_t RegionSize = 1 << 20;

PrivateInstance::Options hostOptions() {
    PrivateInstance::Options options;
    // The host's devices are reachable by the nogroup group, so a child that switches to nobody
    // can still open them.
    options.group = "nogroup"; // lets a test switch to nobody and still reach the devices
    return options;
}

// Installs the driver as the system does it: a kernel-driver service, system start.
void installDriver(const PrivateInstance& host) {
    // An ASSERT failure here returns only from this helper; SetUp goes on to restart the host.
    fs::create_directories(host.systemDir() + "/system32/drivers");
    fs::create_symlink(QUORLIN_PELKDRIVE_PATH,
                       host.systemDir() + "/system32/drivers/PelkDrive.sys");
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager, nullptr);
    SC_HANDLE service = CreateServiceA(manager, "PelkDrive", "PelkDrive", SERVICE_ALL_ACCESS,
                                       SERVICE_KERNEL_DRIVER, SERVICE_SYSTEM_START,
                                       SERVICE_ERROR_NORMAL, "system32\\drivers\\PelkDrive.sys",
                                       nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(service, nullptr) << GetLastError();
    SERVICE_STATUS status{};
    ASSERT_TRUE(QueryServiceStatus(service, &status));
    // Creating the service does not load the driver; only a host start does.
    EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED) << "system-start drivers load at start-up";
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
}

// Returns false and leaves `volume` unchanged when the reservation fails.
bool reserve(HANDLE control, uint8_t letter, uint32_t& volume) {
    TestSupport::tReservedVolume reserved;
    if (!TestSupport::reserveVolume(control, static_cast<char>(letter), reserved))
        return false;
    volume = reserved.number;
    return true;
}

struct Mount {
    uint32_t volume = 0;
    std::string path;
    uint32_t pathPointer = 0; // 0: the path's own low copy
    uint32_t cipher = CipherIds::Aes256;
};

// Every mount uses the fixed RegionOffset and RegionSize, whatever the volume.
BOOL mount(HANDLE control, const Mount& m) {
    TestSupport::tVolumeMount region;
    region.path = m.path;
    region.offset = RegionOffset;
    region.size = RegionSize;
    region.cipherId = m.cipher;
    region.pathAddress = m.pathPointer;
    return TestSupport::mountOnVolume(control, m.volume, region);
}

std::string volumeName(uint32_t volume) {
    return "\\\\.\\PelkDriveVolume" + std::to_string(volume);
}

class DriverService : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_host.running());
        installDriver(m_host);
        // A host start loads the system-start driver.
        m_host.stop();
        ASSERT_TRUE(m_host.start());
        m_container = m_host.root() + "/container.qvc";
        std::ofstream(m_container).close();
        // The container is 65,536 + 1,048,576 + 4096 = 1,118,208 bytes, which leaves room after
        // the region.
        fs::resize_file(m_container, RegionOffset + RegionSize + 4096);
    }

    PrivateInstance m_host{hostOptions()};
    std::string m_container;
};

TEST_F(DriverService, LoadedAtStartAndServesAnotherProcess) {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    // The service is opened under a lower-case name, and must be found.
    SC_HANDLE service = OpenServiceA(manager, "pelkdrive", SERVICE_QUERY_STATUS);
    ASSERT_NE(service, nullptr);
    SERVICE_STATUS status{};
    ASSERT_TRUE(QueryServiceStatus(service, &status));
    EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
    EXPECT_EQ(status.dwServiceType, SERVICE_KERNEL_DRIVER);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);

    std::string container = m_container;
    // The child's exit codes 10 to 15 tell which step failed; the parent prints the code when no
    // notification comes.
    ForkedChild child([container](int notify) {
        HANDLE control =
            CreateFileA(ControlName, GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (control == INVALID_HANDLE_VALUE) {
            return 10;
        }
        uint32_t volume = 0;
        // Any number at or above VolumeCount is also treated as a failure.
        if (!reserve(control, 'Q', volume) || volume >= VolumeCount) {
            return 11;
        }
        if (!mount(control, Mount{volume, container})) {
            return 12;
        }
        HANDLE disk =
            CreateFileA(volumeName(volume).c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (disk == INVALID_HANDLE_VALUE) {
            return 13;
        }
        std::vector<uint8_t> plain(65536);
        for (size_t i = 0; i < plain.size(); ++i) {
            plain[i] = static_cast<uint8_t>(i * 31 + 5);
        }
        LARGE_INTEGER at{};
        // The 64 KiB of data starts 8192 bytes into the volume, so it is stored at RegionOffset +
        // 8192 in the file.
        at.QuadPart = 8192;
        DWORD moved = 0;
        if (!SetFilePointerEx(disk, at, nullptr, FILE_BEGIN) ||
            !WriteFile(disk, plain.data(), static_cast<DWORD>(plain.size()), &moved, nullptr) ||
            moved != plain.size()) {
            return 14;
        }
        std::vector<uint8_t> back(plain.size());
        if (!SetFilePointerEx(disk, at, nullptr, FILE_BEGIN) ||
            !ReadFile(disk, back.data(), static_cast<DWORD>(back.size()), &moved, nullptr) ||
            moved != back.size() || back != plain) {
            return 15;
        }
        // The child keeps the control device open and blocks in pause() until the parent kills it.
        ForkedChild::notify(notify); // holds the control device open until killed
        pause();
        return 0;
    });
    ASSERT_TRUE(child.waitNotified(20000)) << "child exit " << child.wait(100);
    // The control device admits one handle, but one held idle is taken back for another
    // program (its holder opens the device again with its next request).
    HANDLE second = CreateFileA(ControlName, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(second, INVALID_HANDLE_VALUE);
    CloseHandle(second);
    // What reached the file is not what was written.
    std::vector<uint8_t> stored(65536);
    std::ifstream file(m_container, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(RegionOffset + 8192));
    file.read(reinterpret_cast<char*>(stored.data()), static_cast<std::streamsize>(stored.size()));
    size_t same = 0;
    for (size_t i = 0; i < stored.size(); ++i) {
        same += stored[i] == static_cast<uint8_t>(i * 31 + 5);
    }
    // Fewer than 1024 of 65,536 bytes (1/64) may match the plaintext. Unrelated bytes would match
    // about one in 256, some 256 in all.
    EXPECT_LT(same, stored.size() / 64) << "the region holds ciphertext";
    // The region must also have been written, not left as the zeros resize_file gave it.
    EXPECT_NE(stored, std::vector<uint8_t>(stored.size(), 0));

    child.kill();
    // The dead process's handles are closed by the host: the device opens again.
    HANDLE control = INVALID_HANDLE_VALUE;
    // Retries up to 200 times, 10 ms apart, while the host closes the killed child's handles.
    for (int i = 0; i < 200 && control == INVALID_HANDLE_VALUE; ++i) {
        control = CreateFileA(ControlName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
        if (control == INVALID_HANDLE_VALUE) {
            Sleep(10);
        }
    }
    ASSERT_NE(control, INVALID_HANDLE_VALUE);
    CloseHandle(control);
}

TEST_F(DriverService, GarbagePointersFailTheRequestOnly) {
    HANDLE control = CreateFileA(ControlName, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(control, INVALID_HANDLE_VALUE);
    uint32_t volume = 0;
    ASSERT_TRUE(reserve(control, 'R', volume));
    Mount garbage{volume, m_container};
    // Passes the path address as given, instead of the path's own copy.
    garbage.pathPointer = 0x7FF0'0000; // nothing mapped there
    EXPECT_FALSE(mount(control, garbage));
    EXPECT_NE(GetLastError(), ERROR_SUCCESS);
    // The record itself at a bad address.
    DWORD returned = 0;
    // Points the whole input buffer at address 0x10.
    EXPECT_FALSE(DeviceIoControl(control, IOCTL_VDISK_MOUNT, reinterpret_cast<void*>(0x10),
                                 sizeof(VDiskMount), nullptr, 0, &returned, nullptr));
    // The host and the driver carry on.
    EXPECT_TRUE(mount(control, Mount{volume, m_container})) << GetLastError();
    // A new event shows the host still answers other calls.
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    EXPECT_NE(event, nullptr);
    CloseHandle(event);
    CloseHandle(control);
}

TEST_F(DriverService, ContainerIsOpenedWithTheCallersRights) {
    if (getuid() != 0) {
        GTEST_SKIP() << "needs root to switch accounts";
    }
    // Only root may read this container.
    chmod(m_container.c_str(), 0600); // root's own file
    std::string open = m_host.root() + "/open.qvc";
    fs::copy_file(m_container, open);
    // Anyone may read and write this copy.
    chmod(open.c_str(), 0666);
    std::string container = m_container;
    ForkedChild nobody([container, open](int) {
        // Clears groups and sets the gid before the uid, since after setuid a process that was
        // root can no longer change its gid.
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
            return 100;
        }
        HANDLE control = CreateFileA(ControlName, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
        if (control == INVALID_HANDLE_VALUE) {
            return 1;
        }
        uint32_t volume = 0;
        if (!reserve(control, 'S', volume)) {
            return 2;
        }
        // Exit code 3 means the mount of root's 0600 file succeeded for nobody.
        if (mount(control, Mount{volume, container})) {
            return 3; // mounted a file it may not open
        }
        // Exit code 4 means the mount of the 0666 copy failed.
        if (!reserve(control, 'T', volume) || !mount(control, Mount{volume, open})) {
            return 4; // a file it may open is mounted as ever
        }
        return 0;
    });
    EXPECT_EQ(nobody.wait(), 0);
    // Root may mount its own file.
    HANDLE control = CreateFileA(ControlName, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(control, INVALID_HANDLE_VALUE);
    uint32_t volume = 0;
    // Root mounts its own file on a new letter.
    ASSERT_TRUE(reserve(control, 'U', volume));
    EXPECT_TRUE(mount(control, Mount{volume, m_container})) << GetLastError();
    CloseHandle(control);
}

TEST_F(DriverService, StopUnloadsOnlyWhenNoDeviceIsOpen) {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = OpenServiceA(manager, "PelkDrive", SERVICE_ALL_ACCESS);
    ASSERT_NE(service, nullptr);
    HANDLE control = CreateFileA(ControlName, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(control, INVALID_HANDLE_VALUE);
    SERVICE_STATUS status{};
    // Stop is refused while the control device is open.
    EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
    CloseHandle(control);
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status)) << GetLastError();
    EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
    // Once stopped, the control device is gone and cannot be opened.
    EXPECT_EQ(CreateFileA(ControlName, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // Started again on demand.
    ASSERT_TRUE(StartServiceA(service, 0, nullptr)) << GetLastError();
    // A second start fails, since the service is already running.
    EXPECT_FALSE(StartServiceA(service, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);
    control = CreateFileA(ControlName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                          nullptr);
    EXPECT_NE(control, INVALID_HANDLE_VALUE);
    CloseHandle(control);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
}

} // namespace
