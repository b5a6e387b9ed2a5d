// The mount dialog's logic without widgets: the check before the dialog, letters, share names,
// idle unmounting and the search of a newly attached drive.
#include "model/MountRequest.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace QuorlinCore;
namespace fs = std::filesystem;

// Tests the mount helpers that work without widgets, each by running a table of inputs through one
// free function: share names from a container path, free drive letters from a bitmask and the
// letter a selection picks, when idle unmounting is due, which container a drive offers, and
// whether a container is held open for writing. The last two build real files, links and a second
// process in temporary folders.
TEST(MountModel, TheShareNameDropsOnlyTheLastExtensionAndIsUpperCase) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"/home/u/My disk.qvc", "QX_MY DISK"},
        {"/home/u/Secret.Files.qvc", "QX_SECRET.FILES"},
        {"plain", "QX_PLAIN"},
        {"/x/.hidden", "QX_.HIDDEN"},
        {"/x/trailing.", "QX_TRAILING"},
    };
    // Only the text after the last dot goes: "Secret.Files.qvc" keeps ".FILES", a leading dot
    // stays, and a trailing dot leaves nothing behind.
    for (const auto& c : cases)
        EXPECT_EQ(proposedShareName(c.path), c.name) << c.path;
}

TEST(MountModel, FreeLettersAreTheClearBitsAndTheChoiceMapsOntoThem) {
    EXPECT_EQ(freeLetters(0).size(), 26u);
    // 0x3FFFFFF sets the low 26 bits, one per letter starting at A, so no letter is free.
    EXPECT_EQ(freeLetters(0x3FFFFFF), std::vector<char>{});
    // A, C and Z taken; bits above Z mean nothing.
    const std::vector<char> free = freeLetters(0x1 | 0x4 | 0x2000000 | 0xFC000000);
    // 26 letters less A, C and Z leaves 23.
    ASSERT_EQ(free.size(), 23u);
    EXPECT_EQ(free.front(), 'B');
    EXPECT_EQ(free[1], 'D');
    EXPECT_EQ(free.back(), 'Y');
    EXPECT_EQ(letterEntries({'B', 'D'}), (std::vector<std::string>{"B:", "D:"}));

    const struct {
        int selection;
        std::vector<char> free;
        char letter;
    } cases[] = {
        {0, {'B', 'D'}, 0},   // "Default": the slot's own letter
        {1, {'B', 'D'}, 'B'}, // "First free letter"
        {2, {'B', 'D'}, 'B'}, {3, {'B', 'D'}, 'D'},
        {1, {}, 0}, // nothing free: only the slot's letter is left
        {9, {'B'}, 0},
    };
    // Selections from 2 index the free list, 2 giving free[0] and 3 giving free[1]; 9 lies past a
    // one-letter list and yields 0, as does any choice when the list is empty.
    for (const auto& c : cases) {
        tMountRequest request;
        request.letterSelection = c.selection;
        request.freeLetters = c.free;
        EXPECT_EQ(requestedLetter(request), c.letter) << c.selection;
    }
}

TEST(MountModel, IdleUnmountIsDueOnlyWithTheOptionOnAndTheWholePeriodWithoutInput) {
    const struct {
        bool on;
        int32_t minutes;
        uint64_t idle;
        bool due;
    } cases[] = {
        {false, 15, 24 * 3600 * 1000ull, false},
        {true, 15, 0, false},
        {true, 15, 15 * 60000ull - 1, false},
        {true, 15, 15 * 60000ull, true},
        {true, 15, 16 * 60000ull, true},
        {true, 0, 0, true},           // a period of none: every tick
        {true, -5, 0, true},          // a broken stored value counts as none
        {true, 0x7FFFFFFF, 0, false}, // no overflow into a small period
    };
    // Idle time is in milliseconds and the period in minutes: 15 minutes is 900000 ms, so 899999
    // is not due and 900000 is; 0x7FFFFFFF minutes times 60000 does not fit in 32 bits, yet must
    // still come out as not due.
    for (const auto& c : cases)
        EXPECT_EQ(idleUnmountDue(c.on, c.minutes, c.idle), c.due)
            << c.on << " " << c.minutes << " " << c.idle;
}

TEST(MountModel, ADriveOffersItsLastContainerFileAndNothingElse) {
    TestSupport::TempDir drive("mount-model");
    TestSupport::TempDir elsewhere("mount-model-outside");
    EXPECT_EQ(containerOnDrive(drive.path().string()), "");
    EXPECT_EQ(containerOnDrive(drive.file("missing")), "");

    std::ofstream(drive.file("notes.txt")) << "x";
    std::ofstream(drive.file("qvc")) << "x";
    fs::create_directory(drive.file("folder.qvc"));
    std::ofstream(drive.file("folder.qvc/inner.qvc")) << "x";
    // A file named just "qvc", a folder named folder.qvc and the file one level inside that folder
    // are all passed over.
    EXPECT_EQ(containerOnDrive(drive.path().string()), "") << "folders and other files";

    std::ofstream(drive.file("a.qvc")) << "x";
    std::ofstream(drive.file("b.QVC")) << "x";
    // A link could lead off the drive: never followed.
    std::ofstream(elsewhere.file("z.qvc")) << "x";
    fs::create_symlink(elsewhere.file("z.qvc"), drive.file("z.qvc"));
    // b.QVC wins over a.qvc, so the extension matches in any case and the later name is offered;
    // z.qvc would be later still but is a link and is skipped.
    EXPECT_EQ(containerOnDrive(drive.path().string()), drive.file("b.QVC"));
    fs::remove(drive.file("b.QVC"));
    EXPECT_EQ(containerOnDrive(drive.path().string()), drive.file("a.qvc"));
}

TEST(MountModel, AContainerSomeoneWritesToIsInUseWhileReadersDoNotCount) {
    TestSupport::TempDir dir("mount-model");
    const std::string file = dir.file("c.qvc");
    EXPECT_EQ(probeContainer(file), ContainerAccess::Missing);
    EXPECT_EQ(probeContainer(""), ContainerAccess::Missing);
    EXPECT_EQ(probeContainer(dir.path().string()), ContainerAccess::Missing) << "a folder";
    std::ofstream(file) << std::string(4096, 'x');
    EXPECT_EQ(probeContainer(file), ContainerAccess::Free);

    // A read-only handle, even one held by this process, leaves the container Free; only a
    // read-write handle makes it InUse.
    const int reader = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(probeContainer(file), ContainerAccess::Free);
    const int writer = ::open(file.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    EXPECT_EQ(probeContainer(file), ContainerAccess::InUse);
    ::close(writer);
    EXPECT_EQ(probeContainer(file), ContainerAccess::Free) << "free again once closed";
    ::close(reader);

    // Held by another process, as a mounted disk's host holds it.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The child opens the file read-write, reports through the pipe whether it could, and waits in
    // pause() holding the handle until it is killed; _exit skips the test framework's exit
    // handlers in the forked copy.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const char opened = ::open(file.c_str(), O_RDWR) >= 0 ? '1' : '0';
        (void)!::write(ready[1], &opened, 1);
        ::pause();
        ::_exit(0);
    }
    char opened = 0;
    // Blocking on the pipe makes the probe below run only after the child has opened the file.
    ASSERT_EQ(::read(ready[0], &opened, 1), 1);
    EXPECT_EQ(probeContainer(file), ContainerAccess::InUse);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(opened, '1');
    EXPECT_EQ(probeContainer(file), ContainerAccess::Free);
}
