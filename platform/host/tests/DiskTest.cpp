// Volumes as disks end to end on a private host with the driver loaded as a service: the
// exported volume file, the mount manager, letters with their file systems, the formatter,
// labels, locks and dismounts.
#include "shared/CipherIds.h"
#include "shared/VDiskRecords.h"
#include "testsupport/DriverVolumes.h"
#include "testsupport/PrivateInstance.h"
#include "win32/Win32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using TestSupport::PrivateInstance;
using namespace VDisk;
namespace fs = std::filesystem;

namespace {

// The encrypted region starts 64 KiB into each container file. mountContainer sizes the file as
// RegionOffset plus the volume size, so an 8 MiB volume gets a file of 8,454,144 bytes.
constexpr uint64_t RegionOffset = 65536;

// Checks root, then /dev/fuse, then loop control, and stops at the first one missing. The result
// is true only when `why` is still empty, so callers must pass an empty string.
bool canRun(std::string& why) {
    if (geteuid() != 0) {
        why = "needs root";
    } else if (access("/dev/fuse", R_OK | W_OK) != 0) {
        why = "needs /dev/fuse";
    } else if (access("/dev/loop-control", R_OK | W_OK) != 0) {
        why = "needs loop devices";
    }
    return why.empty();
}

// Reads the whole file as text. A file that cannot be opened yields an empty string rather than an
// error, which loopRequestLimitsKiB relies on for loop devices that have no backing file.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Matches the path with a space on each side, as /proc/mounts separates its fields. This way
// "/d/F" is not found inside a line for "/d/FF".
bool mountedAt(const std::string& path) {
    return readFile("/proc/mounts").find(" " + path + " ") != std::string::npos;
}

// Polls for a condition the host reaches in the background (its watcher, woken by the kernel
// layer's device and media reports).
template <typename F> bool eventually(F condition) {
    // Tries up to 100 times, 50 ms apart, so it gives up after about 5 seconds. The condition is
    // checked before the first sleep, so one that is already true returns at once.
    for (int i = 0; i < 100; ++i) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// These are globals because the FormatEx callback gets no context pointer. format() clears all
// three before each call, so they only ever hold the latest format's reports.
std::vector<CALLBACKCOMMAND> g_commands;
std::vector<DWORD> g_percents;
bool g_succeeded = false;

// Logs every command in order. For FMIFS_PROGRESS, `info` points to a DWORD percentage; for
// FMIFS_DONE, it points to the BOOLEAN result. It always returns TRUE.
BOOLEAN recordProgress(CALLBACKCOMMAND command, DWORD, PVOID info) {
    g_commands.push_back(command);
    if (command == FMIFS_PROGRESS) {
        g_percents.push_back(*static_cast<DWORD*>(info));
    } else if (command == FMIFS_DONE) {
        g_succeeded = *static_cast<BOOLEAN*>(info) != 0;
    }
    return TRUE;
}

// Each test gets its own private host. SetUp installs and starts the driver and opens the control
// device; every reserve, mount, unmount and query in the fixture goes through that one handle.
class Disks : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!canRun(why)) {
            // A skip here ends SetUp and the test body never runs. TearDown still runs, with
            // m_control still nullptr.
            GTEST_SKIP() << "disk tests skipped: " << why;
        }
        ASSERT_TRUE(m_host.running());
        fs::create_directories(m_host.systemDir() + "/system32/drivers");
        // The link puts the built driver at the path the service entry names relative to the
        // system directory ("system32\drivers\PelkDrive.sys").
        fs::create_symlink(QUORLIN_PELKDRIVE_PATH,
                           m_host.systemDir() + "/system32/drivers/PelkDrive.sys");
        SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        // The host is already running, so a system-start service is not loaded by creation alone.
        // The StartServiceA call below is what loads it for this test.
        SC_HANDLE service = CreateServiceA(manager, "PelkDrive", "PelkDrive", SERVICE_ALL_ACCESS,
                                           SERVICE_KERNEL_DRIVER, SERVICE_SYSTEM_START,
                                           SERVICE_ERROR_NORMAL, "system32\\drivers\\PelkDrive.sys",
                                           nullptr, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(service, nullptr);
        ASSERT_TRUE(StartServiceA(service, 0, nullptr));
        CloseServiceHandle(service);
        CloseServiceHandle(manager);
        // The control device is opened with share mode 0. Tests that need a second program on it
        // are in DriverServiceTest.
        m_control = CreateFileA("\\\\.\\PelkDriveControl0", GENERIC_READ | GENERIC_WRITE, 0,
                                nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(m_control, INVALID_HANDLE_VALUE);
    }

    void TearDown() override {
        // m_control is nullptr when SetUp skipped before opening it, and INVALID_HANDLE_VALUE when
        // the open failed. Neither case is closed.
        if (m_control && m_control != INVALID_HANDLE_VALUE) {
            CloseHandle(m_control);
        }
    }

    // Reserves a volume for the letter and mounts a fresh AES container of `size` bytes.
    uint32_t mountContainer(char letter, uint64_t size, bool& linkPending) {
        // Containers are numbered per test, starting at c0. The remount tests reopen the first one
        // through containerPath(0).
        std::string path = containerPath(m_containers++);
        std::ofstream(path).close();
        // resize_file fills the new length with zeros, giving a region of exactly `size` bytes
        // after the 64 KiB offset.
        fs::resize_file(path, RegionOffset + size);
        return mountFile(path, letter, size, linkPending);
    }

    // Reserves a volume for the letter and mounts the container at `path` on it.
    uint32_t mountFile(const std::string& path, char letter, uint64_t size, bool& linkPending,
                       bool readOnly = false) {
        // Every mount uses the same region offset. `size` must match what the container was made
        // with, or a remount sees a different volume.
        TestSupport::tVolumeMount region;
        region.path = path;
        region.offset = RegionOffset;
        region.size = size;
        region.readOnly = readOnly;
        TestSupport::tReservedVolume reserved;
        EXPECT_TRUE(TestSupport::reserveAndMount(m_control, letter, region, reserved));
        // The tests use linkPending to learn whether the mount manager has yet to name this
        // volume: it is true for a new volume and false after a remount.
        linkPending = reserved.linkPending;
        const uint32_t volume = reserved.number;
        return volume;
    }

    std::string containerPath(int index) const {
        return m_host.root() + "/c" + std::to_string(index) + ".qvc";
    }

    void unmountVolume(uint32_t volume) {
        EXPECT_TRUE(TestSupport::unmountVolume(m_control, volume));
    }

    // Builds the mount manager's arrival input: a 16-bit byte length, then the UTF-16 device name.
    // For volume 3 the name "\Device\PelkDriveVolume3" has 24 characters, so the length is 48. The
    // full 512-byte buffer is always sent.
    static bool announce(uint32_t volume) {
        HANDLE manager =
            CreateFileA("\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (manager == INVALID_HANDLE_VALUE) {
            return false;
        }
        std::u16string target = u"\\Device\\PelkDriveVolume";
        // The digits are ASCII, so each one widens to one UTF-16 unit unchanged.
        for (char digit : std::to_string(volume)) {
            target.push_back(char16_t(digit));
        }
        uint8_t in[512] = {};
        uint16_t length = static_cast<uint16_t>(target.size() * 2);
        std::memcpy(in, &length, 2);
        std::memcpy(in + 2, target.data(), length);
        DWORD returned = 0;
        BOOL ok = DeviceIoControl(manager, IOCTL_MOUNTMGR_VOLUME_ARRIVAL_NOTIFICATION, in,
                                  sizeof(in), nullptr, 0, &returned, nullptr);
        CloseHandle(manager);
        return ok;
    }

    // Returns an empty string when the letter query fails. Otherwise it narrows each UTF-16 unit
    // to a char, which is exact for the ASCII link names compared here, and stops at the
    // terminating zero.
    std::string mountLink(char letter) {
        VDiskQuery query{};
        if (!TestSupport::queryLetter(m_control, letter, query)) {
            return {};
        }
        std::string text;
        for (const char16_t* p = query.mountLink; *p; ++p) {
            text += static_cast<char>(*p);
        }
        return text;
    }

    std::string exported(uint32_t volume) const {
        // The host publishes and removes this file in the background, so tests wait on it with
        // eventually() rather than checking it once.
        return m_host.runtimeDir() + "/devices/PelkDriveVolume" + std::to_string(volume);
    }
    // This is the folder where the letter's file system is mounted; mountedAt() checks it against
    // /proc/mounts.
    std::string drive(char letter) const { return m_host.drivesDir() + "/" + letter; }

    bool format(char letter, const char16_t* fileSystem) {
        HMODULE fmifs = LoadLibraryA("fmifs.dll");
        auto formatEx = reinterpret_cast<PFORMATEX>(GetProcAddress(fmifs, "FormatEx"));
        // Returns false, without formatting, if either export is missing from fmifs.
        if (!formatEx || !GetProcAddress(fmifs, "EnableVolumeCompression")) {
            return false;
        }
        g_commands.clear();
        g_percents.clear();
        g_succeeded = false;
        std::u16string root = std::u16string(1, char16_t(letter)) + u":\\";
        std::u16string name = fileSystem, label;
        // Runs as a full format (quick format FALSE), with cluster size 0 for the default and an
        // empty label. The result comes only from the FMIFS_DONE report, so with no such report
        // g_succeeded stays false.
        formatEx(root.data(), FMIFS_HARDDISK, name.data(), label.data(), FALSE, 0, recordProgress);
        FreeLibrary(fmifs);
        return g_succeeded;
    }

    // The service's unmount: lock, dismount, unlock on \\.\X:, then the letter removed.
    bool dismount(char letter, bool lock) {
        std::string path = std::string("\\\\.\\") + letter + ":";
        HANDLE volume =
            CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (volume == INVALID_HANDLE_VALUE) {
            return false;
        }
        DWORD returned = 0;
        // With `lock`, a volume that has a file open refuses the lock. The function then returns
        // before dismounting, and the file system stays mounted, as FormatsMountsLabels checks.
        if (lock && !DeviceIoControl(volume, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &returned,
                                     nullptr)) {
            CloseHandle(volume);
            return false;
        }
        // Without the lock, the dismount is sent whatever is open, and its result is not checked.
        DeviceIoControl(volume, FSCTL_DISMOUNT_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr);
        if (lock) {
            DeviceIoControl(volume, FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0, &returned,
                            nullptr);
        }
        CloseHandle(volume);
        std::string name = std::string(1, letter) + ":";
        BOOL removed = DefineDosDeviceA(DDD_REMOVE_DEFINITION, name.c_str(), nullptr);
        BOOL deleted = DeleteVolumeMountPointA((name + "\\").c_str());
        // Either removal counts, since the letter may be a raw DOS device or a mount-manager mount
        // point.
        return removed || deleted;
    }

    PrivateInstance m_host;
    HANDLE m_control = nullptr;
    // This counter names the next container; it starts at 0 in each test.
    int m_containers = 0;
};

TEST_F(Disks, ExportedFileFollowsTheVolumeAndCarriesItsData) {
    bool pending = false;
    uint32_t volume = mountContainer('K', 8 << 20, pending);
    std::string file = exported(volume);
    // The export appears in the background after the mount.
    ASSERT_TRUE(eventually([&] { return fs::exists(file); }));
    // The export is as large as the volume, 8 MiB, not the container file: the 64 KiB offset is
    // not part of it.
    EXPECT_EQ(fs::file_size(file), 8u << 20);

    // Unaligned writes and reads through the file: widened to sectors by the export.
    std::string text = "across a sector boundary";
    int fd = ::open(file.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // The 24 bytes at offset 500 span 500 to 523, so they straddle the boundary at 512 and touch
    // two sectors.
    ASSERT_EQ(::pwrite(fd, text.data(), text.size(), 500), ssize_t(text.size()));
    // fsync pushes the write through the export to the driver before the direct read below.
    ASSERT_EQ(::fsync(fd), 0) << std::strerror(errno);
    ::close(fd);
    // Read back through the driver: the data reached the volume, not only the page cache.
    std::string path = "\\\\.\\PelkDriveVolume" + std::to_string(volume);
    HANDLE device = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    std::vector<char> sectors(1024);
    DWORD read = 0;
    // The read covers the first 1024 bytes, the two sectors the text spans.
    ASSERT_TRUE(ReadFile(device, sectors.data(), 1024, &read, nullptr));
    CloseHandle(device);
    EXPECT_EQ(std::string(sectors.data() + 500, text.size()), text);

    // Reads are cached, but the volume can change beneath the cache (a format's zero pass
    // writes through the driver): a new open of the file reads what the volume holds now.
    auto readExported = [&file](size_t length) {
        std::string bytes(length, '\0');
        int in = ::open(file.c_str(), O_RDONLY);
        EXPECT_EQ(::pread(in, bytes.data(), length, 0), ssize_t(length));
        ::close(in);
        return bytes;
    };
    // This first read through the export fills the page cache with the text.
    EXPECT_EQ(readExported(1024).substr(500, text.size()), text); // now in the page cache
    device = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    std::vector<char> beneath(1024, 'b');
    DWORD written = 0;
    // Writes 1024 'b' bytes straight through the driver, bypassing the export and its cache.
    ASSERT_TRUE(WriteFile(device, beneath.data(), 1024, &written, nullptr));
    CloseHandle(device);
    // A fresh open must show the 'b' bytes, not the cached text.
    EXPECT_EQ(readExported(1024), std::string(1024, 'b'));

    unmountVolume(volume);
    // Unmounting the volume removes its export, again in the background.
    EXPECT_TRUE(eventually([&] { return !fs::exists(file); }));
}

TEST_F(Disks, MountManagerNamesTheVolumeOnceAndHonoursTheSuggestedLetter) {
    bool pending = false;
    uint32_t volume = mountContainer('M', 8 << 20, pending);
    // A new volume has no name from the mount manager yet.
    EXPECT_TRUE(pending);
    ASSERT_TRUE(announce(volume));
    std::string link = mountLink('M');
    ASSERT_EQ(link.rfind("\\??\\Volume{", 0), 0u) << link;
    EXPECT_EQ(link.size(), 48u);
    // Bit 12 stands for M ('M' − 'A' = 12).
    EXPECT_EQ(GetLogicalDrives() & (1u << ('M' - 'A')), 1u << ('M' - 'A'));
    EXPECT_EQ(GetDriveTypeA("M:\\"), DRIVE_FIXED);
    EXPECT_EQ(GetDriveTypeA("N:\\"), DRIVE_NO_ROOT_DIR);
    char name[128] = {};
    ASSERT_TRUE(GetVolumeNameForVolumeMountPointA("M:\\", name, sizeof(name)));
    EXPECT_EQ(std::string(name), "\\\\?" + link.substr(3) + "\\");

    // A second arrival reports no new link; the volume keeps its name across a remount.
    ASSERT_TRUE(announce(volume));
    EXPECT_TRUE(dismount('M', true));
    EXPECT_EQ(GetLogicalDrives() & (1u << ('M' - 'A')), 0u);
    unmountVolume(volume);
    // The same letter is remounted after the unmount and must get the same volume number back.
    uint32_t again = mountContainer('M', 8 << 20, pending);
    EXPECT_EQ(again, volume);
    EXPECT_FALSE(pending) << "the driver kept the name the mount manager gave";
    EXPECT_EQ(mountLink('M'), link);
    // The dismount above removed the letter, so it is pointed at the volume's name again.
    ASSERT_TRUE(SetVolumeMountPointA("M:\\", name));
    ASSERT_TRUE(GetVolumeNameForVolumeMountPointA("M:\\", name, sizeof(name)));
    EXPECT_EQ(std::string(name), "\\\\?" + link.substr(3) + "\\");
    // The letter is taken: another volume cannot have it.
    EXPECT_FALSE(DefineDosDeviceA(DDD_RAW_TARGET_PATH, "M:", "\\Device\\PelkDriveVolume7"));
    // Not a volume: refused.
    EXPECT_FALSE(DefineDosDeviceA(DDD_RAW_TARGET_PATH, "P:", "\\Device\\PelkDriveControl0"));
}

TEST_F(Disks, UnformattedVolumeKeepsItsLetterWithNothingMounted) {
    bool pending = false;
    uint32_t volume = mountContainer('U', 8 << 20, pending);
    // Mounting through the control device gives the volume a device, and its export, but no
    // letter; the letter is defined by hand next.
    ASSERT_TRUE(eventually([&] { return fs::exists(exported(volume)); }));
    std::string target = "\\Device\\PelkDriveVolume" + std::to_string(volume);
    ASSERT_TRUE(DefineDosDeviceA(DDD_RAW_TARGET_PATH, "U:", target.c_str()));
    EXPECT_EQ(GetDriveTypeA("U:\\"), DRIVE_FIXED);
    // With no file system on the zeroed volume, nothing is mounted at the letter's folder.
    EXPECT_FALSE(mountedAt(drive('U')));
    char fsName[32];
    EXPECT_FALSE(GetVolumeInformationA("U:\\", nullptr, 0, nullptr, nullptr, nullptr, fsName,
                                       sizeof(fsName)));
    // The letter exists, but no file system recognizes the volume.
    EXPECT_EQ(GetLastError(), ERROR_UNRECOGNIZED_VOLUME);
}

// max_sectors_kb of every loop device whose backing file is `file`.
std::vector<unsigned> loopRequestLimitsKiB(const std::string& file) {
    // Scans /sys/block for loop devices and compares each backing file, trailing newline stripped,
    // with the exact path. A loop device with no backing file reads as empty and never matches.
    std::vector<unsigned> limits;
    for (const auto& entry : fs::directory_iterator("/sys/block")) {
        std::string name = entry.path().filename();
        if (name.rfind("loop", 0) != 0) {
            continue;
        }
        std::string backing = readFile(entry.path().string() + "/loop/backing_file");
        if (!backing.empty() && backing.back() == '\n') {
            backing.pop_back();
        }
        if (backing == file) {
            limits.push_back(
                unsigned(std::stoul(readFile(entry.path().string() + "/queue/max_sectors_kb"))));
        }
    }
    return limits;
}

struct FormatCase {
    const char16_t* format;
    const char* name;
    const char* label;
};

// Every TEST_P of FormatEach runs once for each FormatCase listed at the instantiation below.
class FormatEach : public Disks, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FormatEach, FormatsMountsLabelsAndKeepsDataAcrossDismount) {
    const FormatCase& c = GetParam();
    bool pending = false;
    // 40 MiB gives the formatters room; the size check further down expects a total above 20 MiB.
    uint32_t volume = mountContainer('F', 40 << 20, pending);
    // The announcement is what gives F its letter, before the export is awaited and the drive type
    // checked.
    ASSERT_TRUE(announce(volume));
    ASSERT_TRUE(eventually([&] { return fs::exists(exported(volume)); }));
    ASSERT_EQ(GetDriveTypeW(u"F:\\"), DRIVE_FIXED);

    ASSERT_TRUE(format('F', c.format)) << m_host.logText();
    ASSERT_FALSE(g_percents.empty());
    // Percentages must never go down, and the last must be 100.
    EXPECT_TRUE(std::is_sorted(g_percents.begin(), g_percents.end()));
    EXPECT_EQ(g_percents.back(), 100u);
    EXPECT_NE(std::find(g_commands.begin(), g_commands.end(), FMIFS_STRUCTURE_PROGRESS),
              g_commands.end());
    // FMIFS_DONE must be the last report, after any structure progress.
    EXPECT_EQ(g_commands.back(), FMIFS_DONE);
    ASSERT_TRUE(mountedAt(drive('F'))) << m_host.logText();
    // The loop device under the file system hands the export no request larger than one FUSE
    // request, or every large one crossed it as a full request and a short rest. (fusefat
    // opens the exported file itself.)
    std::vector<unsigned> limits = loopRequestLimitsKiB(exported(volume));
    // Only EXT4 and NTFS sit on loop devices over the export. FAT must have none, since the
    // equality checks both ways.
    const bool overLoop = std::u16string(c.format) == u"EXT4" || std::u16string(c.format) == u"NTFS";
    EXPECT_EQ(!limits.empty(), overLoop) << "loop devices over " << exported(volume);
    for (unsigned limit : limits) {
        // 1024 KiB is the largest request the loop device may pass on, per the comment above.
        EXPECT_LE(limit, 1024u);
    }

    ASSERT_TRUE(SetVolumeLabelW(u"F:\\", u"QDATA"));
    char16_t label[64] = {}, fsName[16] = {};
    DWORD serial = 0;
    ASSERT_TRUE(GetVolumeInformationW(u"F:\\", label, 64, &serial, nullptr, nullptr, fsName, 16));
    EXPECT_EQ(std::u16string(label), u"QDATA");
    EXPECT_EQ(std::u16string(fsName), std::u16string(c.format));
    ULARGE_INTEGER freeBytes{}, total{};
    ASSERT_TRUE(GetDiskFreeSpaceExA("F:\\", &freeBytes, &total, nullptr));
    // The FAT formats report no sizes, so only the others are checked against the 40 MiB volume.
    if (std::u16string(c.format) != u"FAT" && std::u16string(c.format) != u"FAT32") {
        EXPECT_GT(total.QuadPart, 20u << 20); // fusefat reports no sizes
    }

    // Written through the folder, no sync: the dismount must not lose it.
    std::string payload(300000, 'q');
    { std::ofstream(drive('F') + "/kept.txt") << payload; }
    // Busy: a file open on the volume refuses the lock.
    {
        std::ifstream holder(drive('F') + "/kept.txt");
        // The open `holder` makes the lock fail, so the file system must still be mounted.
        EXPECT_FALSE(dismount('F', true));
        EXPECT_TRUE(mountedAt(drive('F')));
    }
    ASSERT_TRUE(dismount('F', true));
    EXPECT_FALSE(mountedAt(drive('F')));
    unmountVolume(volume);

    // The same container again, from its file: the data is on the encrypted volume.
    ASSERT_TRUE(eventually([&] { return !fs::exists(exported(volume)); }));
    // containerPath(0) is the container made at the start of this test. It is mounted on a new
    // letter, G, so the data is read back through a fresh mount.
    uint32_t again = mountFile(containerPath(0), 'G', 40 << 20, pending);
    ASSERT_TRUE(announce(again));
    ASSERT_TRUE(mountedAt(drive('G')));
    EXPECT_EQ(readFile(drive('G') + "/kept.txt"), payload);

    // Without the lock, a dismount goes through even with a file open.
    std::ifstream holder(drive('G') + "/kept.txt");
    EXPECT_TRUE(dismount('G', false));
    EXPECT_FALSE(mountedAt(drive('G')));
}

// Test names take the `name` field, e.g. FileSystems/FormatEach.…/Ext4.
INSTANTIATE_TEST_SUITE_P(FileSystems, FormatEach,
                         ::testing::Values(FormatCase{u"EXT4", "Ext4", "QDATA"},
                                           FormatCase{u"FAT32", "Fat32", "QDATA"},
                                           FormatCase{u"FAT", "Fat", "QDATA"},
                                           FormatCase{u"NTFS", "Ntfs", "QDATA"}),
                         [](const auto& info) { return std::string(info.param.name); });

std::string pattern(size_t size, char seed) {
    // Byte i is seed + 7i + i/4093, wrapped to a char. 7i alone repeats every 256 bytes; the
    // i/4093 term shifts each 4093-byte stretch by one more, so a block landing at the wrong
    // offset shows. At i = 4093, the extra term adds 1.
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(seed + i * 7 + i / 4093);
    }
    return bytes;
}

bool writeAll(int fd, const std::string& bytes, off_t offset) {
    // Makes a single pwrite, and any short write counts as a failure.
    return ::pwrite(fd, bytes.data(), bytes.size(), offset) == ssize_t(bytes.size());
}

// Replaces the file's content the way shells and editors do: O_TRUNC, then write.
bool overwrite(const std::string& path, const std::string& bytes) {
    // The close runs even when the write fails. Success needs the open, the full write and the
    // close all to succeed.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    bool ok = fd >= 0 && writeAll(fd, bytes, 0);
    return fd >= 0 && ::close(fd) == 0 && ok;
}

// One change to a file on the disk; returns what the file must hold afterwards.
struct FileEdit {
    // The name is printed with failures.
    const char* name;
    // Applies the change to the file at `path` and returns what the file must hold afterwards.
    // Captureless lambdas convert to this pointer.
    std::string (*apply)(const std::string& path);
};

const FileEdit FileEdits[] = {
    {"shorter by O_TRUNC",
     [](const std::string& path) {
         // 300,000 bytes shrink to 3, so the freed tail must not come back.
         EXPECT_TRUE(overwrite(path, pattern(300000, 'a')));
         EXPECT_TRUE(overwrite(path, "v2\n"));
         return std::string("v2\n");
     }},
    {"1 MB over 1 MB by O_TRUNC",
     [](const std::string& path) {
         // The same length twice, so only new content tells the versions apart.
         EXPECT_TRUE(overwrite(path, pattern(1 << 20, 'b')));
         EXPECT_TRUE(overwrite(path, pattern(1 << 20, 'c')));
         return pattern(1 << 20, 'c');
     }},
    {"ftruncate to nothing on an open file, then written",
     [](const std::string& path) {
         EXPECT_TRUE(overwrite(path, pattern(70000, 'd')));
         int fd = ::open(path.c_str(), O_RDWR);
         // Truncates through an already open descriptor, then writes at offset 0 of the emptied
         // file.
         EXPECT_EQ(::ftruncate(fd, 0), 0);
         EXPECT_TRUE(writeAll(fd, "xy", 0));
         ::close(fd);
         return std::string("xy");
     }},
    {"truncated shorter, then appended to",
     [](const std::string& path) {
         EXPECT_TRUE(overwrite(path, pattern(5000, 'e')));
         // Cut to 1234 bytes; O_APPEND then puts "Z" at offset 1234.
         EXPECT_EQ(::truncate(path.c_str(), 1234), 0);
         int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
         EXPECT_EQ(::write(fd, "Z", 1), 1);
         ::close(fd);
         return pattern(5000, 'e').substr(0, 1234) + "Z";
     }},
    {"truncated longer",
     [](const std::string& path) {
         EXPECT_TRUE(overwrite(path, "ten bytes!"));
         // Growing by truncate must read back as zeros: 10 bytes plus 69,990 zeros.
         EXPECT_EQ(::truncate(path.c_str(), 70000), 0);
         return std::string("ten bytes!") + std::string(70000 - 10, '\0');
     }},
    {"written past its end",
     [](const std::string& path) {
         EXPECT_TRUE(overwrite(path, "head"));
         int fd = ::open(path.c_str(), O_WRONLY);
         // Writing at 100,000 leaves bytes 4 to 99,999 as a hole that reads as zeros, for 100,004
         // bytes in all.
         EXPECT_TRUE(writeAll(fd, "tail", 100000));
         ::close(fd);
         return std::string("head") + std::string(100000 - 4, '\0') + "tail";
     }},
    {"rewritten in its middle through a second handle",
     [](const std::string& path) {
         EXPECT_TRUE(overwrite(path, pattern(9000, 'f')));
         int first = ::open(path.c_str(), O_RDWR), second = ::open(path.c_str(), O_RDWR);
         // The first handle appends "11111" at 9000, the end of the file. The second writes "22"
         // at 10 and the first writes "3" at 3; both must land in the same file.
         EXPECT_TRUE(writeAll(first, "11111", 9000));
         EXPECT_TRUE(writeAll(second, "22", 10));
         EXPECT_TRUE(writeAll(first, "3", 3));
         ::close(first);
         ::close(second);
         std::string expected = pattern(9000, 'f') + "11111";
         expected.replace(10, 2, "22");
         expected.replace(3, 1, "3");
         return expected;
     }},
};

// Every change a program makes to a file's length, byte for byte, also after a remount.
TEST_P(FormatEach, TruncatesShortensAndGrowsFilesByteForByte) {
    const FormatCase& c = GetParam();
    bool pending = false;
    uint32_t volume = mountContainer('T', 40 << 20, pending);
    ASSERT_TRUE(announce(volume));
    ASSERT_TRUE(format('T', c.format)) << m_host.logText();
    ASSERT_TRUE(mountedAt(drive('T'))) << m_host.logText();
    std::vector<std::string> expected;
    // Each edit gets its own file, file0.bin to file6.bin, so the edits cannot disturb each other.
    for (size_t i = 0; i < std::size(FileEdits); ++i) {
        std::string path = drive('T') + "/file" + std::to_string(i) + ".bin";
        expected.push_back(FileEdits[i].apply(path));
        // Compared with EXPECT_TRUE so a failure prints only the edit's name, not contents up to 1
        // MiB.
        EXPECT_TRUE(readFile(path) == expected.back()) << FileEdits[i].name;
    }
    ASSERT_TRUE(dismount('T', true));
    unmountVolume(volume);
    ASSERT_TRUE(eventually([&] { return !fs::exists(exported(volume)); }));
    // The first container again, with the same size and letter, so the edits are read back from
    // the container.
    uint32_t again = mountFile(containerPath(0), 'T', 40 << 20, pending);
    ASSERT_TRUE(announce(again));
    ASSERT_TRUE(mountedAt(drive('T'))) << m_host.logText();
    for (size_t i = 0; i < std::size(FileEdits); ++i) {
        std::string kept = readFile(drive('T') + "/file" + std::to_string(i) + ".bin");
        EXPECT_EQ(kept.size(), expected[i].size()) << FileEdits[i].name << " after a remount";
        EXPECT_TRUE(kept == expected[i]) << FileEdits[i].name << " after a remount";
    }
}

struct DismountCase {
    const char16_t* format;
    const char* name;
    // When set, open.txt stays open from before the dismount until after the driver's unmount.
    bool holdOpen; // another file stays open on the volume through the dismount
};

class ForcedDismountEach : public Disks, public ::testing::WithParamInterface<DismountCase> {};

// A dismount without the lock, then the driver's unmount at once: what was written and closed
// before it is on the container, also when an open file kept the mount busy.
TEST_P(ForcedDismountEach, ClosedFileSurvivesAnImmediateDriverUnmount) {
    const DismountCase& c = GetParam();
    bool pending = false;
    uint32_t volume = mountContainer('H', 40 << 20, pending);
    ASSERT_TRUE(announce(volume));
    ASSERT_TRUE(format('H', c.format)) << m_host.logText();
    ASSERT_TRUE(mountedAt(drive('H'))) << m_host.logText();

    std::string payload(200000, 'k');
    { std::ofstream(drive('H') + "/closed.txt") << payload; }
    // Declared outside the `if` so the file stays open through the dismount. It is closed only
    // after the driver's unmount.
    std::ofstream holder;
    if (c.holdOpen) {
        holder.open(drive('H') + "/open.txt");
        holder << "still open" << std::flush;
    }
    // Unlocked, so the dismount goes through even while holder keeps the mount busy.
    ASSERT_TRUE(dismount('H', false));
    EXPECT_FALSE(mountedAt(drive('H')));
    // The driver's unmount follows at once, with no wait for the dismount to settle.
    unmountVolume(volume);
    holder.close();
    ASSERT_TRUE(eventually([&] { return !fs::exists(exported(volume)); }));

    uint32_t again = mountFile(containerPath(0), 'H', 40 << 20, pending);
    ASSERT_TRUE(announce(again));
    ASSERT_TRUE(mountedAt(drive('H'))) << m_host.logText();
    std::string kept = readFile(drive('H') + "/closed.txt");
    EXPECT_EQ(kept.size(), payload.size());
    // Only the file closed before the dismount is checked; open.txt has no expected content.
    EXPECT_TRUE(kept == payload);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, ForcedDismountEach,
                         ::testing::Values(DismountCase{u"FAT", "Fat", false},
                                           DismountCase{u"FAT", "FatBusy", true},
                                           DismountCase{u"FAT32", "Fat32Busy", true},
                                           DismountCase{u"NTFS", "Ntfs", false},
                                           DismountCase{u"NTFS", "NtfsBusy", true},
                                           DismountCase{u"EXT4", "Ext4", false},
                                           DismountCase{u"EXT4", "Ext4Busy", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The driver drops a volume under its mounted file system, and the client sends nothing more:
// the kernel layer's report of the removal alone gets the file system off the letter.
TEST_F(Disks, AVolumeLosingItsStoreUnderItsFileSystemIsDetached) {
    bool pending = false;
    const uint32_t volume = mountContainer('G', 40 << 20, pending);
    ASSERT_TRUE(announce(volume));
    ASSERT_TRUE(format('G', u"FAT")) << m_host.logText();
    ASSERT_TRUE(mountedAt(drive('G'))) << m_host.logText();
    // Only the driver unmounts; nothing dismounts G first, so the host must notice the volume is
    // gone.
    unmountVolume(volume);
    EXPECT_TRUE(eventually([&] { return !mountedAt(drive('G')); })) << m_host.logText();
    // The host's log must record the detach for letter G.
    EXPECT_NE(m_host.logText().find("drive G: volume gone, file system detached"),
              std::string::npos);
}

// A volume mounted read-only gets a folder that refuses writes, and its container keeps none.
TEST_P(FormatEach, ReadOnlyVolumeMountsReadOnly) {
    const FormatCase& c = GetParam();
    bool pending = false;
    uint32_t volume = mountContainer('R', 40 << 20, pending);
    ASSERT_TRUE(announce(volume));
    ASSERT_TRUE(format('R', c.format)) << m_host.logText();
    { std::ofstream(drive('R') + "/kept.txt") << "written before\n"; }
    ASSERT_TRUE(dismount('R', true));
    unmountVolume(volume);
    ASSERT_TRUE(eventually([&] { return !fs::exists(exported(volume)); }));

    // The last argument mounts the same container read-only.
    uint32_t again = mountFile(containerPath(0), 'R', 40 << 20, pending, true);
    ASSERT_TRUE(announce(again));
    ASSERT_TRUE(mountedAt(drive('R'))) << m_host.logText();
    EXPECT_EQ(readFile(drive('R') + "/kept.txt"), "written before\n");
    DWORD flags = 0;
    ASSERT_TRUE(GetVolumeInformationA("R:\\", nullptr, 0, nullptr, nullptr, &flags, nullptr, 0));
    // The volume's flags must carry FILE_READ_ONLY_VOLUME.
    EXPECT_NE(flags & FILE_READ_ONLY_VOLUME, 0u);
    errno = 0;
    int fd = ::open((drive('R') + "/new.txt").c_str(), O_WRONLY | O_CREAT, 0644);
    EXPECT_LT(fd, 0);
    // Either error counts as a refusal.
    EXPECT_TRUE(errno == EROFS || errno == EACCES) << std::strerror(errno);
    if (fd >= 0) {
        ::close(fd);
    }
    // Truncating an existing file must be refused too.
    fd = ::open((drive('R') + "/kept.txt").c_str(), O_WRONLY | O_TRUNC);
    EXPECT_LT(fd, 0);
    if (fd >= 0) {
        ::close(fd);
    }
    // Nor does the exported file take a write.
    EXPECT_LT(::open(exported(again).c_str(), O_RDWR), 0);
    EXPECT_EQ(errno, EROFS);

    // Unlocked dismount, then the volume is mounted again writable.
    ASSERT_TRUE(dismount('R', false));
    unmountVolume(again);
    ASSERT_TRUE(eventually([&] { return !fs::exists(exported(again)); }));
    uint32_t writable = mountFile(containerPath(0), 'R', 40 << 20, pending);
    ASSERT_TRUE(announce(writable));
    ASSERT_TRUE(mountedAt(drive('R'))) << m_host.logText();
    // new.txt is absent, so the read-only mount wrote nothing to the container.
    EXPECT_FALSE(fs::exists(drive('R') + "/new.txt"));
    EXPECT_EQ(readFile(drive('R') + "/kept.txt"), "written before\n");
}

} // namespace

