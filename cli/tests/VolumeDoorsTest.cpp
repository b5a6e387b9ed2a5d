// Every door to a mounted disk, tried by another member of the group: raw opens of its volume
// (by letter, device and volume name), letter and label changes, formats (directly and through
// the root helper service), re-lettering through the service; list, info and unmount-all; the
// control device held by one program; and no core of a program holding a password.
#include "AccountsFixture.h"

#include "ServiceChannel.h"
#include "drivecontrol/Corvend.h"
#include "drivecontrol/CorvendErrors.h"
#include "shared/ServiceRecords.h"
#include "testsupport/DriverVolumes.h"
#include "testsupport/ForkedChild.h"
#include "win32/Win32.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace CliTests;

bool mounted(const std::string& directory) {
    return readAll("/proc/mounts").find(" " + directory + " ") != std::string::npos;
}

class VolumeDoors : public AccountsFixture {
protected:
    // A FAT32 disk of Member's at `letter`, holding kept.txt.
    void mountMembersDisk(char letter) {
        const std::string file = m_dir + "/" + letter + ".qvc";
        Outcome made = quorlinAs(MemberAccount, {"create", file, "--size", "64", "--fs", "FAT32",
                                                 "--cipher", "AES", "--no-fill", "--label", "MINE",
                                                 "--password-file", m_password});
        ASSERT_EQ(made.exit, 0) << made.output;
        Outcome mount = quorlinAs(MemberAccount, {"mount", file, "--letter", std::string(1, letter),
                                                  "--password-file", m_password});
        ASSERT_EQ(mount.exit, 0) << mount.output;
        ASSERT_EQ(runAs(MemberAccount,
                        [&] {
                            std::ofstream(drive(letter) + "/kept.txt") << "kept\n";
                            return readAll(drive(letter) + "/kept.txt") == "kept\n" ? 0 : 1;
                        })
                      .exit,
                  0);
    }
};

// 0: the open was refused with ERROR_ACCESS_DENIED; 1: it opened and read; 2: anything else.
int openAndRead(const std::string& path) {
    HANDLE volume =
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (volume == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_ACCESS_DENIED ? 0 : 2;
    char sector[512];
    DWORD read = 0;
    bool ok = ReadFile(volume, sector, sizeof sector, &read, nullptr) && read == sizeof sector;
    CloseHandle(volume);
    return ok ? 1 : 2;
}

TEST_F(VolumeDoors, AnotherMembersVolumeIsNotOpenedChangedOrFormatted) {
    const char letter = 'D';
    mountMembersDisk(letter);
    uint32_t number = getPelkDriveControl()->getDrive(letter)->getVolumeNumber();
    char volumeName[100] = {};
    ASSERT_TRUE(GetVolumeNameForVolumeMountPointA("D:\\", volumeName, sizeof volumeName));
    std::string guidPath = std::string("\\\\.\\") + (volumeName + 4); // "\\?\Volume{...}\"
    guidPath.pop_back();
    const std::string opens[] = {"\\\\.\\D:", "\\\\.\\PelkDriveVolume" + std::to_string(number),
                                 guidPath};

    // Opening: the owner and root read the volume, another member does not even open it.
    struct OpenCase {
        const Account* who;
        int expected;
    };
    for (const OpenCase& c :
         {OpenCase{&StrangerAccount, 0}, OpenCase{&MemberAccount, 1}, OpenCase{&Root, 1}}) {
        for (const std::string& path : opens) {
            SCOPED_TRACE(std::to_string(c.who->uid) + " " + path);
            EXPECT_EQ(runAs(*c.who, [&] { return openAndRead(path); }).exit, c.expected);
        }
    }

    // Everything else that acts on the disk, as the other member: each returns 0 when refused.
    const std::string device = "\\Device\\PelkDriveVolume" + std::to_string(number);
    struct Door {
        const char* name;
        std::function<int()> tryIt;
    };
    const Door doors[] = {
        {"remove the letter",
         [] { return DefineDosDeviceA(DDD_REMOVE_DEFINITION, "D:", nullptr); }},
        {"delete the mount point", [] { return DeleteVolumeMountPointA("D:\\"); }},
        {"relabel", [] { return SetVolumeLabelA("D:\\", "THEIRS"); }},
        {"format with the formatter",
         [] {
             static bool formatted = false;
             auto formatEx =
                 reinterpret_cast<PFORMATEX>(GetProcAddress(LoadLibraryA("fmifs.dll"), "FormatEx"));
             std::u16string root = u"D:\\", fileSystem = u"FAT32", label = u"";
             formatEx(root.data(), FMIFS_HARDDISK, fileSystem.data(), label.data(), TRUE, 0,
                      [](CALLBACKCOMMAND command, DWORD, PVOID info) -> BOOLEAN {
                          if (command == FMIFS_DONE)
                              formatted = *static_cast<BOOLEAN*>(info) != 0;
                          return TRUE;
                      });
             return formatted ? 1 : 0;
         }},
        {"format through the service",
         [] {
             bool formatted = getPelkDriveControl()->formatDiskQuick('D', "FAT32", "", nullptr);
             return !formatted && getLastError() == PelkDrive::ErrorNotDiskOwner ? 0 : 1;
         }},
        // The service gives a volume only the letter the driver keeps for it: asked again, it
        // would take down and remake that letter's mount for whoever asks.
        {"its letter again through the service",
         [&device] {
             PelkService::tQueryMountDisk query{};
             query.type = PelkService::QueryMountDisk;
             std::strcpy(query.targetPath, device.c_str());
             std::strcpy(query.deviceName, "PelkDriveControl");
             query.driveLetter = 'D';
             return Corvend::serviceRequest(&query, sizeof query) == PelkService::ErrorNotOwner ? 0
                                                                                                : 1;
         }},
    };
    for (const Door& door : doors) {
        SCOPED_TRACE(door.name);
        EXPECT_EQ(runAs(StrangerAccount, door.tryIt).exit, 0) << door.name << " got through";
    }

    // The disk is as its owner left it.
    EXPECT_TRUE(mounted(drive('D')));
    EXPECT_EQ(readAll(drive('D') + "/kept.txt"), "kept\n");
    char label[64] = {};
    ASSERT_TRUE(
        GetVolumeInformationA("D:\\", label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0));
    EXPECT_STREQ(label, "MINE");
    // Its owner still changes it.
    EXPECT_EQ(runAs(MemberAccount, [] { return SetVolumeLabelA("D:\\", "OWNED") ? 0 : 1; }).exit,
              0);
}

// A volume opened while it held nothing does not read the disk mounted on it afterwards.
TEST_F(VolumeDoors, AVolumeOpenedWhileEmptyDoesNotReadTheDiskMountedLater) {
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    TestSupport::ForkedChild early([&](int notify) {
        if (setgroups(1, &GroupId) != 0 || setresgid(Stranger, Stranger, Stranger) != 0 ||
            setresuid(Stranger, Stranger, Stranger) != 0)
            return 120;
        std::vector<HANDLE> volumes;
        for (int number = 0; number < 8; ++number) {
            const std::string path = "\\\\.\\PelkDriveVolume" + std::to_string(number);
            HANDLE volume =
                CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
            if (volume != INVALID_HANDLE_VALUE)
                volumes.push_back(volume);
        }
        if (volumes.empty())
            return 1;
        TestSupport::ForkedChild::notify(notify);
        char byte;
        if (read(go[0], &byte, 1) != 1)
            return 2;
        int read = 0;
        for (HANDLE volume : volumes) {
            char sector[512];
            DWORD moved = 0;
            if (ReadFile(volume, sector, sizeof sector, &moved, nullptr) && moved == sizeof sector)
                ++read;
        }
        return read == 0 ? 0 : 3;
    });
    ASSERT_TRUE(early.waitNotified(10000));
    mountMembersDisk('J');
    ASSERT_EQ(write(go[1], "x", 1), 1);
    EXPECT_EQ(early.wait(), 0) << "3: it read the disk";
    close(go[0]);
    close(go[1]);
}

// list and info show a member only its own disks (root all of them); unmount-all says what it
// did and leaves others' disks alone.
TEST_F(VolumeDoors, ListInfoAndUnmountAllKeepToTheCallersDisks) {
    mountMembersDisk('E');
    struct Case {
        const Account* who;
        std::vector<std::string> args;
        int exit;
        const char* shows;    // in the output
        const char* hidesAll; // never in the output
    };
    const Case cases[] = {
        {&StrangerAccount, {"list"}, 0, "No disks are mounted.", "E:"},
        {&StrangerAccount, {"info", "E"}, 1, "no disk at E:", "Bytes read"},
        {&MemberAccount, {"list"}, 0, "E:", "No disks"},
        {&MemberAccount, {"info", "E"}, 0, "Bytes read", "no disk"},
        {&Root, {"list"}, 0, "E:", "No disks"},
        {&StrangerAccount,
         {"unmount-all"},
         0,
         "1 disk of other users left mounted",
         "All disks unmounted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.who->uid) + " " + c.args[0]);
        Outcome run = quorlinAs(*c.who, c.args);
        EXPECT_EQ(run.exit, c.exit) << run.output;
        EXPECT_NE(run.output.find(c.shows), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find(c.hidesAll), std::string::npos) << run.output;
    }
    EXPECT_TRUE(mounted(drive('E')));
    Outcome own = quorlinAs(MemberAccount, {"unmount-all"});
    EXPECT_EQ(own.exit, 0) << own.output;
    EXPECT_NE(own.output.find("All disks unmounted"), std::string::npos) << own.output;
    EXPECT_FALSE(mounted(drive('E')));
}

// A program that keeps the driver's exclusive control device open keeps it for one request
// only: others list and mount meanwhile, and the holder's next request still works.
TEST_F(VolumeDoors, AHeldControlDeviceStopsNobody) {
    mountMembersDisk('F');
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    TestSupport::ForkedChild holder([&](int notify) {
        if (setgroups(1, &GroupId) != 0 || setresgid(Stranger, Stranger, Stranger) != 0 ||
            setresuid(Stranger, Stranger, Stranger) != 0)
            return 120;
        HANDLE control = TestSupport::openDriverControl();
        if (control == INVALID_HANDLE_VALUE)
            return 1;
        TestSupport::ForkedChild::notify(notify);
        char byte;
        if (read(go[0], &byte, 1) != 1)
            return 2;
        VDisk::VDiskQuery answer{};
        return TestSupport::queryLetter(control, 'F', answer) ? 0 : 3;
    });
    ASSERT_TRUE(holder.waitNotified(10000));
    Outcome listed = quorlinAs(MemberAccount, {"list"});
    EXPECT_EQ(listed.exit, 0) << listed.output;
    EXPECT_NE(listed.output.find("F:"), std::string::npos) << listed.output;
    const std::string second = m_dir + "/second.qvc";
    ASSERT_EQ(quorlinAs(MemberAccount, {"create", second, "--size", "16", "--fs", "FAT32",
                                        "--no-fill", "--password-file", m_password})
                  .exit,
              0);
    Outcome mount =
        quorlinAs(MemberAccount, {"mount", second, "--letter", "G", "--password-file", m_password});
    EXPECT_EQ(mount.exit, 0) << mount.output;
    ASSERT_EQ(write(go[1], "x", 1), 1);
    EXPECT_EQ(holder.wait(), 0) << "the holder's own next request";
    close(go[0]);
    close(go[1]);
}

// A program that holds a password makes no core dump and lets no debugger of the same account
// in: its /proc files are root's while it runs.
TEST_F(VolumeDoors, QuorlinIsNotDumpable) {
    const std::string file = m_dir + "/dump.qvc";
    ASSERT_EQ(quorlinAs(MemberAccount, {"create", file, "--size", "16", "--fs", "FAT32",
                                        "--no-fill", "--password-file", m_password})
                  .exit,
              0);
    const std::string fifo = m_dir + "/password-fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(chown(fifo.c_str(), Member, Member), 0);
    pid_t child = fork();
    if (child == 0) {
        if (setgroups(1, &GroupId) != 0 || setresgid(Member, Member, Member) != 0 ||
            setresuid(Member, Member, Member) != 0)
            _exit(120);
        execl(QUORLIN_CLI_PATH, QUORLIN_CLI_PATH, "mount", file.c_str(), "--letter", "H",
              "--password-file", fifo.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Once it opened the password's pipe it is past its start and waits for the password.
    int writer = -1;
    for (int i = 0; i < 3000 && writer < 0; ++i) {
        writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(writer, 0);
    struct stat st {};
    EXPECT_EQ(stat(("/proc/" + std::to_string(child) + "/status").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u) << "a process of uid " << Member << " that may dump";
    kill(child, SIGKILL);
    close(writer);
    waitpid(child, nullptr, 0);
}

} // namespace
