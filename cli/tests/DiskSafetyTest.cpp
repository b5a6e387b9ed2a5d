// Disks that belong to who mounted them and that outlive a crash: quorlin run as a program by
// several accounts on a private system, whose processes are killed with SIGKILL on purpose.
#include "AccountsFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

using namespace CliTests;

bool mountedBelow(const std::string& directory) {
    return readAll("/proc/mounts").find(" " + directory) != std::string::npos;
}

class DiskSafety : public AccountsFixture {
protected:
    Outcome create(const Account& who, const std::string& file, const std::string& fileSystem) {
        return quorlinAs(who, {"create", file, "--size", "64", "--fs", fileSystem, "--cipher",
                               "AES", "--no-fill", "--password-file", m_password});
    }
    Outcome mount(const Account& who, const std::string& file, char letter) {
        return quorlinAs(who, {"mount", file, "--letter", std::string(1, letter), "--password-file",
                               m_password});
    }

    // kill -9 of the system process, then a fresh start on the same directories.
    bool crashAndRestartHost() {
        kill(s_system->host().pid(), SIGKILL);
        s_system->host().stop(); // reaps it
        return s_system->host().start() && s_system->waitForService(20000);
    }
};

const char* const FileSystems[] = {"FAT32", "NTFS", "EXT4"};

// A disk is its owner's: a member of the group who mounts it reads and writes it, another
// account can neither list nor read it, root keeps access.
TEST_F(DiskSafety, ADiskBelongsToTheAccountThatMountedIt) {
    char letter = 'K';
    for (const char* fileSystem : FileSystems) {
        SCOPED_TRACE(fileSystem);
        const std::string file = m_dir + "/" + fileSystem + ".qvc";
        Outcome made = create(MemberAccount, file, fileSystem);
        ASSERT_EQ(made.exit, 0) << made.output;
        Outcome mounted = mount(MemberAccount, file, letter);
        ASSERT_EQ(mounted.exit, 0) << mounted.output;

        const std::string mine = drive(letter) + "/mine.txt";
        EXPECT_EQ(openAs(MemberAccount, mine, O_WRONLY | O_CREAT), 0) << "the owner writes";
        struct stat st {};
        ASSERT_EQ(stat(mine.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, Member);
        EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << st.st_mode;
        EXPECT_EQ(openAs(StrangerAccount, mine, O_RDONLY), EACCES);
        EXPECT_EQ(openAs(StrangerAccount, drive(letter), O_RDONLY | O_DIRECTORY), EACCES);
        EXPECT_EQ(openAs(StrangerAccount, drive(letter) + "/theirs.txt", O_WRONLY | O_CREAT),
                  EACCES);
        EXPECT_EQ(openAs(Root, mine, O_RDWR), 0) << "root keeps access";
        EXPECT_EQ(quorlinAs(MemberAccount, {"unmount", std::string(1, letter)}).exit, 0);
        ++letter;
    }
}

// Fsync'd files are in the container when the system process dies; the next one leaves no
// mount of the dead one behind and mounts the disk again with them.
// Only the account that mounted a disk, and root, take it away; another member of the group
// does not see it listed and is refused, also with --force.
TEST_F(DiskSafety, OnlyTheAccountThatMountedADiskOrRootUnmountsIt) {
    const std::string file = m_dir + "/owned.qvc";
    ASSERT_EQ(create(MemberAccount, file, "EXT4").exit, 0);
    const std::vector<std::vector<std::string>> strangersTries = {
        {"unmount", "M"}, {"unmount", "M", "--force"}, {"unmount-all"}, {"unmount-all", "--force"}};
    for (const Account* unmounter : {&MemberAccount, &Root}) {
        SCOPED_TRACE(unmounter->uid);
        Outcome mounted = mount(MemberAccount, file, 'M');
        ASSERT_EQ(mounted.exit, 0) << mounted.output;

        Outcome listed = quorlinAs(StrangerAccount, {"list"});
        EXPECT_EQ(listed.exit, 0) << listed.output;
        EXPECT_EQ(listed.output.find("M:"), std::string::npos) << listed.output;
        EXPECT_EQ(listed.output.find(file), std::string::npos) << listed.output;
        for (const auto& args : strangersTries) {
            SCOPED_TRACE(args.back());
            Outcome tried = quorlinAs(StrangerAccount, args);
            if (args[0] == "unmount") {
                EXPECT_EQ(tried.exit, 1) << tried.output;
                EXPECT_NE(tried.output.find("mounted by another user"), std::string::npos)
                    << tried.output;
            }
            EXPECT_TRUE(mountedBelow(drive('M'))) << tried.output;
            EXPECT_EQ(openAs(MemberAccount, drive('M') + "/still.txt", O_WRONLY | O_CREAT), 0);
        }
        Outcome unmounted = quorlinAs(*unmounter, {"unmount", "M"});
        EXPECT_EQ(unmounted.exit, 0) << unmounted.output;
        EXPECT_FALSE(mountedBelow(drive('M')));
    }
}

TEST_F(DiskSafety, SyncedFilesSurviveAKilledSystemProcess) {
    char letter = 'F';
    for (const char* fileSystem : FileSystems) {
        SCOPED_TRACE(fileSystem);
        const std::string file = m_dir + "/" + fileSystem + ".qvc";
        ASSERT_EQ(create(Root, file, fileSystem).exit, 0);
        Outcome mounted = mount(Root, file, letter);
        ASSERT_EQ(mounted.exit, 0) << mounted.output;
        std::string text;
        for (int i = 0; i < 3000; ++i)
            text += "line " + std::to_string(i) + " of a file that was synced\n";
        {
            int fd = open((drive(letter) + "/synced.txt").c_str(), O_WRONLY | O_CREAT, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
            ASSERT_EQ(fsync(fd), 0);
            close(fd);
            int dir = open(drive(letter).c_str(), O_RDONLY | O_DIRECTORY);
            ASSERT_EQ(fsync(dir), 0);
            close(dir);
        }
        ASSERT_TRUE(crashAndRestartHost()) << s_system->host().logText();
        EXPECT_FALSE(mountedBelow(s_system->host().drivesDir() + "/")) << readAll("/proc/mounts");
        Outcome listed = quorlinAs(Root, {"list"});
        EXPECT_NE(listed.output.find("No disks are mounted."), std::string::npos) << listed.output;

        auto start = std::chrono::steady_clock::now();
        Outcome again = mount(Root, file, letter);
        ASSERT_EQ(again.exit, 0) << again.output << s_system->host().logText();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        EXPECT_EQ(readAll(drive(letter) + "/synced.txt"), text);
        EXPECT_EQ(quorlinAs(Root, {"unmount", std::string(1, letter)}).exit, 0);
        ++letter;
    }
}

// A letter whose file system cannot be mounted is a failed mount, not a disk.
TEST_F(DiskSafety, AFileSystemThatDoesNotMountFailsTheMount) {
    for (const char* fileSystem : FileSystems) {
        SCOPED_TRACE(fileSystem);
        const std::string file = m_dir + "/" + fileSystem + ".qvc";
        ASSERT_EQ(create(Root, file, fileSystem).exit, 0);
        // Its folder is taken by a file: nothing can be mounted there.
        std::ofstream(drive('W')) << "in the way\n";
        Outcome refused = mount(Root, file, 'W');
        EXPECT_NE(refused.exit, 0) << refused.output;
        EXPECT_EQ(quorlinAs(Root, {"list"}).output.find(file), std::string::npos);
        fs::remove(drive('W'));
        Outcome mounted = mount(Root, file, 'W');
        EXPECT_EQ(mounted.exit, 0) << mounted.output;
        EXPECT_EQ(quorlinAs(Root, {"unmount", "W"}).exit, 0);
    }
}

// A create that fails leaves no file of its own behind, and one refused for its password
// writes nothing at all.
TEST_F(DiskSafety, AFailedCreateLeavesNoFileBehind) {
    const std::string holder = m_dir + "/holder.qvc";
    ASSERT_EQ(create(Root, holder, "FAT32").exit, 0);
    ASSERT_EQ(mount(Root, holder, 'L').exit, 0);
    struct Case {
        const char* name;
        std::string password;
        std::vector<std::string> extra;
        const char* says;
    };
    const Case cases[] = {
        {"letter taken", "correct horse battery", {"--letter", "L"}, ""},
        {"empty password", "", {}, "Password can not be empty"},
        {"short password", "seven77", {}, "8 characters long"},
        {"password too long", std::string(4096, 'x'), {}, "4095 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = m_dir + "/failed.qvc";
        const std::string password = m_dir + "/case-password";
        std::ofstream(password) << c.password << "\n";
        std::vector<std::string> args = {"create", file,    "--size",          "16",
                                         "--fs",   "FAT32", "--password-file", password};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        Outcome made = quorlinAs(Root, args);
        EXPECT_NE(made.exit, 0);
        EXPECT_NE(made.output.find(c.says), std::string::npos) << made.output;
        EXPECT_FALSE(fs::exists(file)) << made.output;
    }
    EXPECT_TRUE(fs::exists(holder));
    EXPECT_EQ(quorlinAs(Root, {"unmount", "L"}).exit, 0);
}

// A container cut short of its data area is refused, whatever is left of it.
TEST_F(DiskSafety, ATruncatedContainerDoesNotMount) {
    const std::string whole = m_dir + "/whole.qvc";
    ASSERT_EQ(create(Root, whole, "FAT32").exit, 0);
    const auto size = fs::file_size(whole);
    for (const uintmax_t kept : {uintmax_t(512), size / 2, size - 512}) {
        SCOPED_TRACE(kept);
        const std::string cut = m_dir + "/cut.qvc";
        fs::copy_file(whole, cut, fs::copy_options::overwrite_existing);
        fs::resize_file(cut, kept);
        Outcome refused = mount(Root, cut, 'R');
        EXPECT_NE(refused.exit, 0) << refused.output;
        EXPECT_NE(refused.output.find("shorter than its header says"), std::string::npos)
            << refused.output;
        EXPECT_FALSE(fs::exists(drive('R')));
        EXPECT_EQ(quorlinAs(Root, {"list"}).output.find(cut), std::string::npos);
    }
    Outcome mounted = mount(Root, whole, 'R');
    EXPECT_EQ(mounted.exit, 0) << mounted.output;
    EXPECT_EQ(quorlinAs(Root, {"unmount", "R"}).exit, 0);
}

// kill -9 of the helper service: the system starts it again, the disks it had stay mounted,
// and mounting works again.
TEST_F(DiskSafety, AKilledServiceIsStartedAgainAndDisksStay) {
    const std::string first = m_dir + "/first.qvc", second = m_dir + "/second.qvc";
    ASSERT_EQ(create(Root, first, "EXT4").exit, 0);
    ASSERT_EQ(create(Root, second, "FAT32").exit, 0);
    ASSERT_EQ(mount(Root, first, 'S').exit, 0);
    std::ofstream(drive('S') + "/kept.txt") << "kept\n";
    std::vector<pid_t> services;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string command = readAll(entry.path().string() + "/cmdline");
        if (command.find(s_system->host().root() + "/bin/QuorlinSrv") == 0)
            services.push_back(std::stoi(entry.path().filename()));
    }
    ASSERT_EQ(services.size(), 1u);
    ASSERT_EQ(kill(services[0], SIGKILL), 0);
    waitpid(services[0], nullptr, WNOHANG);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(s_system->waitForService(15000)) << s_system->host().logText();
    Outcome mounted = mount(Root, second, 'T');
    EXPECT_EQ(mounted.exit, 0) << mounted.output;
    EXPECT_EQ(readAll(drive('S') + "/kept.txt"), "kept\n");
    EXPECT_EQ(quorlinAs(Root, {"unmount", "S"}).exit, 0);
}

// Mounts at the same time are independent: none fails because another runs.
TEST_F(DiskSafety, MountsAtTheSameTimeAllSucceed) {
    const char letters[] = {'G', 'H', 'I', 'J'};
    std::vector<std::string> files;
    for (char letter : letters) {
        files.push_back(m_dir + "/" + letter + ".qvc");
        ASSERT_EQ(create(Root, files.back(), "FAT32").exit, 0);
    }
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<Outcome> runs(std::size(letters));
        std::vector<std::thread> threads;
        for (size_t i = 0; i < std::size(letters); ++i)
            threads.emplace_back([&, i] { runs[i] = mount(Root, files[i], letters[i]); });
        for (auto& t : threads)
            t.join();
        for (size_t i = 0; i < std::size(letters); ++i) {
            EXPECT_EQ(runs[i].exit, 0) << letters[i] << ": " << runs[i].output;
        }
        EXPECT_EQ(quorlinAs(Root, {"unmount-all"}).exit, 0);
    }
}

// Unmounts at the same time are refused only for open files on their own disk, never because
// another program's unmount holds the driver's control device for a moment.
TEST_F(DiskSafety, UnmountsAtTheSameTimeAreRefusedOnlyForOpenFiles) {
    const char letters[] = {'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R'};
    std::vector<std::string> files;
    for (size_t i = 0; i < std::size(letters); ++i) {
        files.push_back(m_dir + "/" + letters[i] + ".qvc");
        Outcome made = create(MemberAccount, files.back(), i % 2 ? "EXT4" : "FAT32");
        ASSERT_EQ(made.exit, 0) << made.output;
    }
    auto atOnce = [&](auto run) {
        std::vector<Outcome> runs(std::size(letters));
        std::vector<std::thread> threads;
        for (size_t i = 0; i < std::size(letters); ++i)
            threads.emplace_back([&, i] { runs[i] = run(i); });
        for (auto& t : threads)
            t.join();
        return runs;
    };
    auto mountAll = [&] {
        std::vector<Outcome> runs =
            atOnce([&](size_t i) { return mount(MemberAccount, files[i], letters[i]); });
        for (size_t i = 0; i < std::size(letters); ++i)
            ASSERT_EQ(runs[i].exit, 0) << letters[i] << ": " << runs[i].output;
    };
    auto unmountAll = [&] {
        return atOnce([&](size_t i) {
            return quorlinAs(MemberAccount, {"unmount", std::string(1, letters[i])});
        });
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_NO_FATAL_FAILURE(mountAll());
        std::vector<Outcome> runs = unmountAll();
        for (size_t i = 0; i < std::size(letters); ++i) {
            EXPECT_EQ(runs[i].exit, 0) << letters[i] << ": " << runs[i].output;
            EXPECT_FALSE(fs::exists(drive(letters[i]) + "/."));
        }
        if (HasFailure())
            return;
    }

    // A file open on one of them: that one is refused as in use, the others go.
    ASSERT_NO_FATAL_FAILURE(mountAll());
    int open = ::open((drive('K') + "/open.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(open, 0) << std::strerror(errno);
    std::vector<Outcome> runs = unmountAll();
    EXPECT_NE(runs[0].exit, 0);
    EXPECT_NE(runs[0].output.find("in use"), std::string::npos) << runs[0].output;
    for (size_t i = 1; i < std::size(letters); ++i)
        EXPECT_EQ(runs[i].exit, 0) << letters[i] << ": " << runs[i].output;
    ::close(open);
    EXPECT_EQ(quorlinAs(MemberAccount, {"unmount", "K"}).exit, 0);
}

} // namespace
