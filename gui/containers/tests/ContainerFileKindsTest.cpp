// A named pipe (or another special file) in a container's place is refused at once by every
// operation that opens a container, instead of blocking it for ever.
#include "FileHandle.h"
#include "HeaderBackup.h"
#include "HeaderOperations.h"

#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs call in a child; true when it returned with true within the time limit.
bool returnsTrueInTime(const std::function<bool()>& call) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(20);
        ::_exit(call() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ContainerFileKinds, NamedPipeIsRefusedWithoutBlocking) {
    TestSupport::TempDir dir{"fifo"};
    const std::string pipe = dir.file("pipe.qvc");
    ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
    using namespace PelkContainers;
    const struct {
        const char* what;
        std::function<bool()> refused;
    } cases[] = {
        {"open for reading", [&] { return openContainerFile(pipe, O_RDONLY) < 0; }},
        {"open for writing", [&] { return openContainerFile(pipe, O_RDWR) < 0; }},
        {"read the header",
         [&] {
             tHeaderImage image;
             return !readHeader(pipe, image);
         }},
        {"write the header",
         [&] {
             tHeaderImage image;
             return !writeHeader(pipe, image);
         }},
        {"back up the header",
         [&] { return backupHeader(pipe, dir.file("out.hdr")) != tHeaderFileResult::Done; }},
        {"restore the header",
         [&] {
             return restoreHeader(dir.file("missing.hdr"), pipe, "pw", true) !=
                    tHeaderFileResult::Done;
         }},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(returnsTrueInTime(c.refused)) << c.what;
    EXPECT_TRUE(returnsTrueInTime([&] {
        const std::string folder = dir.path().string();
        return openContainerFile(folder, O_RDONLY) < 0;
    }));
}

} // namespace

namespace {

// A container on a read-only file system is told apart, so the user hears to mount it with
// --read-only rather than to check that the file is complete.
TEST(ContainerFileKinds, ReadOnlyFileSystemIsRecognised) {
    TestSupport::TempDir dir{"rofs"};
    const std::string mountPoint = dir.file("ro");
    ::mkdir(mountPoint.c_str(), 0700);
    if (::mount("quorlin-test", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    const std::string file = mountPoint + "/box.qvc";
    ::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600));
    EXPECT_FALSE(PelkContainers::onReadOnlyFileSystem(file));
    ASSERT_EQ(0, ::mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr));
    EXPECT_TRUE(PelkContainers::onReadOnlyFileSystem(file));
    ::umount2(mountPoint.c_str(), MNT_DETACH);
}

} // namespace
