// Which programs use a folder: open files, working folders; others are left out.
#include "model/DiskUsers.h"

#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// /proc/self/comm holds the kernel's short command name for this process on a single line.
std::string ownName() {
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

bool hasPid(const std::vector<QuorlinCore::tDiskUser>& users, int pid) {
    return std::any_of(users.begin(), users.end(), [pid](const auto& u) { return u.pid == pid; });
}

TEST(DiskUsers, FindsOpenFilesAndWorkingFoldersUnderTheFolderOnly) {
    TestSupport::TempDir dir;
    const std::string disk = dir.subdir("disk");
    // This folder's name begins with the same characters as disk, so it checks that matching goes
    // by whole path parts, not by a string prefix.
    const std::string beside = dir.subdir("disk-beside"); // same prefix, another folder
    EXPECT_FALSE(hasPid(QuorlinCore::programsUsing(disk), getpid()));

    const int fd = ::open((beside + "/held").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(hasPid(QuorlinCore::programsUsing(disk), getpid())) << "a folder beside it";
    ::close(fd);

    const int held = ::open((disk + "/held").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    // The trailing slash must not change the match.
    const auto users = QuorlinCore::programsUsing(disk + "/");
    ASSERT_TRUE(hasPid(users, getpid()));
    for (const auto& user : users) {
        if (user.pid == getpid())
            EXPECT_EQ(user.name, ownName());
    }
    ::close(held);

    // A child sitting in the folder: its working folder holds the disk.
    const pid_t child = fork();
    // The child sits in the folder until it is killed; if chdir fails it exits at once and never
    // runs the parent's test code.
    if (child == 0) {
        if (::chdir(disk.c_str()) == 0)
            ::pause();
        _exit(1);
    }
    ASSERT_GT(child, 0);
    bool seen = false;
    // The child may not have reached chdir yet, so the scan is retried up to 500 times, 10 ms
    // apart: about 5 seconds.
    for (int attempt = 0; attempt < 500 && !seen; ++attempt) {
        seen = hasPid(QuorlinCore::programsUsing(disk), child);
        if (!seen)
            usleep(10000);
    }
    EXPECT_TRUE(seen);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    // Entries are joined with CRLF; a limit of 2 on three users keeps two and adds a "..." line;
    // no users gives an empty string.
    EXPECT_EQ(QuorlinCore::describeUsers({{42, "editor"}, {7, "shell"}}),
              "editor (process id 42)\r\nshell (process id 7)");
    EXPECT_EQ(QuorlinCore::describeUsers({{1, "a"}, {2, "b"}, {3, "c"}}, 2),
              "a (process id 1)\r\nb (process id 2)\r\n...");
    EXPECT_EQ(QuorlinCore::describeUsers({}), "");
}

} // namespace
