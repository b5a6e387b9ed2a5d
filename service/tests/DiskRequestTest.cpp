// The service's disk requests on real volumes of the driver: a letter, a format with its
// progress, files through QUORLIN_DRIVES_DIR/X, unmounting with and without the lock.
#include "ChannelClient.h"
#include "DriverClient.h"
#include "DriverVolumes.h"
#include "ServiceHost.h"
#include "win32/Volumes.h"
#include "win32/Win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace ServiceTests;
using PelkService::tQueryResult;

namespace {

// 64 MiB, that is 67 108 864 bytes: the container size of every volume here and the size that
// reserveAndMount is told.
constexpr uint64_t VolumeSize = 64 << 20;

// Returns the whole file as text; a file that cannot be opened yields an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives the volume name mounted at the letter's root, or an empty string when the letter is not a
// mount point; tests compare it to see whether a letter was given or taken.
std::string volumeAt(char letter) {
    const char root[] = {letter, ':', '\\', 0};
    char name[512] = {};
    return GetVolumeNameForVolumeMountPointA(root, name, sizeof(name)) ? name : "";
}

// Returns a reason to skip the disk tests, or an empty string when all three host features exist.
// They are checked in order and the first one missing is reported; each handle is opened only to
// test presence and is closed at once.
std::string missingForDiskTests() {
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
        return "needs /dev/fuse for the disk export";
    }
    HANDLE manager =
        CreateFileA("\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (manager == INVALID_HANDLE_VALUE) {
        return "the host has no mount manager yet";
    }
    CloseHandle(manager);
    HMODULE formatter = LoadLibraryA("fmifs.dll");
    if (!formatter) {
        return "the platform has no formatter yet";
    }
    FreeLibrary(formatter);
    return {};
}

// The file-system checker's verdict on a volume's exported file, read only: "" when clean.
std::string checkFileSystem(const std::string& fileSystem, const std::string& image) {
    struct Checker {
        const char* tool;
        std::vector<std::string> args;
    };
    // FAT, FAT32 and any other name fall through to fsck.fat; each tool is given its no-change
    // flag and the image path.
    const Checker checker = fileSystem == "NTFS"   ? Checker{"ntfsfix", {"-n", image}}
                            : fileSystem == "EXT4" ? Checker{"e2fsck", {"-fn", image}}
                                                   : Checker{"fsck.fat", {"-n", image}};
    std::string path;
    // PATH is searched first, then /usr/sbin and /sbin, which are appended because PATH may lack
    // them.
    std::string folders = std::string(getenv("PATH") ? getenv("PATH") : "") + ":/usr/sbin:/sbin";
    // Stops at the first executable candidate. For the folders "/bin::/sbin" it tries /bin/tool,
    // skips the empty segment between the colons (end equals at), then tries /sbin/tool.
    for (size_t at = 0; path.empty() && at < folders.size();) {
        // On the last segment find returns npos, which is clamped to the size, so at becomes size
        // + 1 and the loop ends.
        const size_t end = std::min(folders.find(':', at), folders.size());
        const std::string candidate = folders.substr(at, end - at) + "/" + checker.tool;
        if (end > at && ::access(candidate.c_str(), X_OK) == 0)
            path = candidate;
        at = end + 1;
    }
    if (path.empty())
        return std::string(checker.tool) + " is missing";
    const ProgramRun run = runProgram(path, checker.args);
    // A non-zero exit becomes a message with the tool, its exit code and its output, so a failed
    // expectation shows the checker's report.
    return run.exitCode == 0 ? ""
                             : checker.tool + (" exited with " + std::to_string(run.exitCode)) +
                                   ":\n" + run.output;
}

// Progress 0..80 while the formatter writes, then 100, then the final result.
void expectFormatRecords(const std::vector<tQueryResult>& records, int32_t error) {
    // Needs at least one progress record, the 100 record and the final one. For progress 0, 40,
    // 80, 100, -1 the loop checks the first three, and the last of those must be exactly 80.
    ASSERT_GE(records.size(), 3u);
    const tQueryResult& final = records.back();
    EXPECT_EQ(final.error, error);
    EXPECT_EQ(final.progress, -1);
    EXPECT_EQ(records[records.size() - 2].progress, 100);
    int32_t last = 0;
    for (size_t i = 0; i + 2 < records.size(); ++i) {
        EXPECT_EQ(records[i].error, 0);
        EXPECT_GE(records[i].progress, last) << "record " << i;
        EXPECT_LE(records[i].progress, 80) << "record " << i;
        last = records[i].progress;
    }
    EXPECT_EQ(last, 80);
}

class DiskRequests : public BootedService {
protected:
    // When the booted service is not ready, nothing more is done here. Missing host features skip
    // the test before listening; otherwise listening starts here so that results can arrive.
    void SetUp() override {
        BootedService::SetUp();
        if (!ready()) {
            return;
        }
        if (std::string why = missingForDiskTests(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        ASSERT_TRUE(m_client.listen());
    }

    // The container is created only when absent, so it keeps its contents across remounts and
    // across tests that use the same name.
    std::string container(const std::string& name) {
        std::string path = m_services.host().root() + "/" + name + ".qvc";
        if (!std::filesystem::exists(path)) {
            makeContainer(path, VolumeSize);
        }
        return path;
    }

    std::vector<tQueryResult> ask(const std::vector<uint8_t>& request) {
        return m_client.request(request.data(), request.size(), 120000);
    }

    // Sends a mount request for the driver volume of this number, announced to the mount manager
    // only while its link is pending. The value -100 stands for any answer other than exactly one
    // record.
    int32_t giveLetter(char letter, const tMountedVolume& volume) {
        auto records = ask(mountRequest("\\Device\\PelkDriveVolume" + std::to_string(volume.number),
                                        "PelkDriveControl", letter, volume.linkPending));
        return records.size() == 1 ? records[0].error : -100;
    }

    // As the drive-control library does it: leave from the driver, then the service's request.
    int32_t unmount(char letter, bool noLock) {
        // The value -200 marks a letter the driver does not report or a leave that is refused,
        // keeping these apart from the service's own errors and from -100.
        VDisk::VDiskQuery answer{};
        if (!queryLetter(letter, answer) || !claimUnmount(answer.volumeNumber))
            return -200;
        return unclaimedUnmount(letter, noLock);
    }
    int32_t unclaimedUnmount(char letter, bool noLock) {
        // Sent without claiming the leave first, so the service refuses it when no leave is
        // pending.
        auto records = ask(unmountRequest(std::string("\\\\.\\") + letter + ":", letter, noLock));
        return records.size() == 1 ? records[0].error : -100;
    }

    // The path where the host exposes the files of the volume at this letter, under its drives
    // folder.
    std::string drive(char letter) { return m_services.host().drivesDir() + "/" + letter; }

    CChannelClient m_client;
};

TEST_F(DiskRequests, LetterFormatFilesAndUnmountingWithAndWithoutTheLock) {
    tMountedVolume volume;
    ASSERT_TRUE(reserveAndMount(container("main"), VolumeSize, 'M', volume));
    EXPECT_TRUE(volume.linkPending) << "first mount of this volume since the driver started";
    // The letter is given through the service with the announce flag, because this is the volume's
    // first mount.
    ASSERT_EQ(giveLetter('M', volume), 0);
    VDisk::VDiskQuery answer{};
    ASSERT_TRUE(queryLetter('M', answer));
    std::string link = PelkService::CDriverVolumes::mountPointName(answer);
    ASSERT_FALSE(link.empty()) << "the announced volume has its mount manager name";
    // The letter now resolves to the mount manager name that the driver reported.
    EXPECT_EQ(volumeAt('M'), link);
    // The service acts as root for whoever asks: without the driver's leave nothing goes, and
    // a leave is good for one request.
    EXPECT_EQ(unclaimedUnmount('M', true), 20);
    // The refused request left the letter in place.
    EXPECT_EQ(volumeAt('M'), link);

    auto records = ask(formatRequest('M', "FAT", "QUORLIN"));
    expectFormatRecords(records, 0);
    // When a format record was wrong, the service host's log is shown and the test stops.
    ASSERT_FALSE(HasFailure()) << m_services.host().logText();
    char label[64] = {};
    char fileSystem[64] = {};
    ASSERT_TRUE(GetVolumeInformationA("M:\\", label, sizeof(label), nullptr, nullptr, nullptr,
                                      fileSystem, sizeof(fileSystem)));
    EXPECT_STREQ(label, "QUORLIN");
    EXPECT_STREQ(fileSystem, "FAT");

    const std::string text = "written through the drive letter\n";
    std::ofstream(drive('M') + "/hello.txt") << text;
    ASSERT_EQ(readFile(drive('M') + "/hello.txt"), text);
    // With the leave claimed and the lock taken, the letter goes and the file is no longer
    // reachable through it.
    ASSERT_EQ(unmount('M', false), 0);
    EXPECT_EQ(volumeAt('M'), "");
    EXPECT_FALSE(std::filesystem::exists(drive('M') + "/hello.txt"));
    // The driver volume itself is released so that it can be mounted again from the same
    // container.
    ASSERT_TRUE(unmountVolume(volume.number));

    // Mounted again: the file is there, and the mount manager knows the volume already.
    tMountedVolume again;
    ASSERT_TRUE(reserveAndMount(container("main"), VolumeSize, 'M', again));
    // The same container gets the same volume number, and its link is no longer pending, so the
    // mount request does not announce it.
    EXPECT_EQ(again.number, volume.number);
    EXPECT_FALSE(again.linkPending);
    ASSERT_EQ(giveLetter('M', again), 0);
    EXPECT_EQ(readFile(drive('M') + "/hello.txt"), text);

    // In use: without the no-lock flag it cannot be locked, and keeps its letter.
    int open = ::open((drive('M') + "/hello.txt").c_str(), O_RDONLY);
    ASSERT_GE(open, 0);
    // The lock is refused with error 3 while this descriptor holds the file open.
    EXPECT_EQ(unmount('M', false), 3);
    EXPECT_EQ(unclaimedUnmount('M', true), 20) << "the leave went with the refused request";
    EXPECT_EQ(volumeAt('M'), link);
    EXPECT_EQ(readFile(drive('M') + "/hello.txt"), text);
    // With it, it goes although the file is open.
    EXPECT_EQ(unmount('M', true), 0);
    ::close(open);
    EXPECT_EQ(volumeAt('M'), "");
    EXPECT_FALSE(std::filesystem::exists(drive('M') + "/hello.txt"));
    ASSERT_TRUE(unmountVolume(again.number));
    ASSERT_TRUE(reserveAndMount(container("main"), VolumeSize, 'M', again));
    ASSERT_EQ(giveLetter('M', again), 0);

    // Nobody listening: the unmount is still done, its result dropped.
    ASSERT_TRUE(claimUnmount(again.number));
    // The leave is claimed while still listening, and then the listener is dropped so the unmount
    // result goes to nobody.
    m_client.stopListening();
    auto request = unmountRequest("\\\\.\\M:", 'M', false);
    ASSERT_TRUE(m_client.send(request.data(), request.size()));
    // Taken once the unmount's result has been sent to nobody.
    auto unknown = typedRequest(UnknownType);
    // This returns only once the service takes the second request, which is after the unmount was
    // done and its result was sent unheard.
    ASSERT_TRUE(m_client.send(unknown.data(), unknown.size()));
    EXPECT_EQ(volumeAt('M'), "");
    ASSERT_TRUE(m_client.listen());
    tQueryResult kept{};
    // Drains what is left: only the unknown-type answer (error 14) may appear, never the unmount's
    // result.
    while (m_client.receive(kept, 300)) {
        EXPECT_EQ(kept.error, 14) << "only the later request's result may still come";
    }
    EXPECT_TRUE(unmountVolume(again.number));
}

// A quick format writes the file system's structures only: what the volume held elsewhere
// stays (a creation's random fill); a full format clears it first.
TEST_F(DiskRequests, EachFileSystemHoldsAFileAcrossARemountAfterAFullOrQuickFormat) {
    struct Case {
        const char* fileSystem;
        const char* reported;
        bool quick;
    };
    // Every file system is formatted both fully and quickly, and each case has its own container.
    const Case cases[] = {{"FAT", "FAT", false},   {"FAT32", "FAT32", false},
                          {"NTFS", "NTFS", false}, {"EXT4", "EXT4", false},
                          {"FAT", "FAT", true},    {"FAT32", "FAT32", true},
                          {"NTFS", "NTFS", true},  {"EXT4", "EXT4", true}};
    // Near the volume's end, where no file system puts its structures on a volume this small.
    constexpr uint64_t RegionAt = VolumeSize - (1 << 20);
    // RegionAt is 63 MiB into the 64 MiB volume; the region is 983 040 bytes, 240 blocks of 4096,
    // and ends 64 KiB before the volume's end.
    constexpr size_t RegionSize = (1 << 20) - (64 << 10);
    constexpr size_t Block = 4096;
    // The 0xA5 marker is written before the format and looked for afterwards.
    const std::vector<uint8_t> marker(RegionSize, 0xA5);
    char letter = 'F';
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fileSystem) + (c.quick ? " quick" : " full"));
        std::string file = container(std::string(c.fileSystem) + (c.quick ? "-quick" : ""));
        tMountedVolume volume;
        ASSERT_TRUE(reserveAndMount(file, VolumeSize, letter, volume));
        ASSERT_EQ(giveLetter(letter, volume), 0);
        // The volume's device file as the host exports it, opened directly rather than through the
        // drive letter.
        const std::string exported = m_services.host().runtimeDir() + "/devices/PelkDriveVolume" +
                                     std::to_string(volume.number);
        {
            int out = ::open(exported.c_str(), O_WRONLY);
            ASSERT_GE(out, 0) << exported;
            // The fsync makes the marker reach the container before the format request is sent.
            EXPECT_EQ(::pwrite(out, marker.data(), RegionSize, RegionAt), ssize_t(RegionSize));
            EXPECT_EQ(::fsync(out), 0);
            ::close(out);
        }
        auto records = ask(formatRequest(letter, c.fileSystem, "DATA", c.quick));
        ASSERT_FALSE(records.empty());
        ASSERT_EQ(records.back().error, 0) << m_services.host().logText();
        char fileSystem[64] = {};
        const char root[] = {letter, ':', '\\', 0};
        ASSERT_TRUE(GetVolumeInformationA(root, nullptr, 0, nullptr, nullptr, nullptr, fileSystem,
                                          sizeof(fileSystem)));
        EXPECT_STREQ(fileSystem, c.reported);
        {
            std::vector<uint8_t> region(RegionSize);
            int in = ::open(exported.c_str(), O_RDONLY);
            ASSERT_GE(in, 0) << exported;
            EXPECT_EQ(::pread(in, region.data(), RegionSize, RegionAt), ssize_t(RegionSize));
            ::close(in);
            size_t kept = 0;
            // Counts the whole blocks still equal to the marker: a quick format must keep all 240
            // and a full format none.
            for (size_t at = 0; at < RegionSize; at += Block)
                kept += std::memcmp(region.data() + at, marker.data(), Block) == 0;
            if (c.quick)
                EXPECT_EQ(kept, RegionSize / Block) << "the quick format cleared the volume";
            else
                EXPECT_EQ(kept, 0u) << "the full format left earlier contents";
        }
        std::string text = std::string("kept on ") + c.fileSystem + "\n";
        std::ofstream(drive(letter) + "/kept.txt") << text;
        // The volume is unmounted before the check, so the checker reads the image after the
        // volume has left its letter.
        ASSERT_EQ(unmount(letter, false), 0);
        // Sound as its own checker sees it, also where the old contents were left in place.
        EXPECT_EQ(checkFileSystem(c.fileSystem, exported), "");
        ASSERT_TRUE(unmountVolume(volume.number));

        // The volume is remounted from the same container to show that the file outlived the
        // unmount.
        ASSERT_TRUE(reserveAndMount(file, VolumeSize, letter, volume));
        ASSERT_EQ(giveLetter(letter, volume), 0);
        EXPECT_EQ(readFile(drive(letter) + "/kept.txt"), text);
        ASSERT_EQ(unmount(letter, false), 0);
        ASSERT_TRUE(unmountVolume(volume.number));
        // Each case uses the next letter, so the eight cases use F through M.
        ++letter;
    }
}

TEST_F(DiskRequests, AFormatThatFailsReports100ThenError16) {
    tMountedVolume volume;
    ASSERT_TRUE(reserveAndMount(container("bad"), VolumeSize, 'B', volume));
    ASSERT_EQ(giveLetter('B', volume), 0);
    // A file system the formatter does not know: it says it is done, without success.
    auto records = ask(formatRequest('B', "NOSUCHFS", ""));
    // The 100 record carries error 0; the failure shows only in the final record, as error 16.
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[records.size() - 2].error, 0);
    EXPECT_EQ(records[records.size() - 2].progress, 100);
    EXPECT_EQ(records.back().error, 16);
    EXPECT_EQ(records.back().progress, -1);
    EXPECT_EQ(unmount('B', false), 0);
    EXPECT_TRUE(unmountVolume(volume.number));
}

// P is given through the service first, then D and Z are set by hand for the same volume.
TEST_F(DiskRequests, ALetterTheSystemGaveIsTakenAwayButZIsNotLookedAt) {
    tMountedVolume volume;
    ASSERT_TRUE(reserveAndMount(container("letters"), VolumeSize, 'P', volume));
    ASSERT_EQ(giveLetter('P', volume), 0);
    std::string name = volumeAt('P');
    ASSERT_FALSE(name.empty());
    // Letters the system gave the volume besides.
    ASSERT_TRUE(SetVolumeMountPointA("D:\\", name.c_str()));
    ASSERT_TRUE(SetVolumeMountPointA("Z:\\", name.c_str()));
    ASSERT_EQ(volumeAt('D'), name);

    // Giving P again removes the other letter it finds, D, but leaves Z.
    ASSERT_EQ(giveLetter('P', volume), 0);
    EXPECT_EQ(volumeAt('D'), "") << "the first letter found is taken away";
    EXPECT_EQ(volumeAt('P'), name);
    EXPECT_EQ(volumeAt('Z'), name) << "Z is not searched";
    // Z is removed by hand because the service left it in place.
    DeleteVolumeMountPointA("Z:\\");
    EXPECT_EQ(unmount('P', false), 0);
    EXPECT_TRUE(unmountVolume(volume.number));
}

} // namespace
