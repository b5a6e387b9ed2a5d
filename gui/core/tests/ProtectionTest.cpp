// Protected favourites and start-up containers survive rm and mv by other programs.
#include "SettingsFixture.h"

#include <fstream>
#include <iterator>
#include <poll.h>
#include <sys/stat.h>

using QuorlinCore::tOptions;
using namespace CoreTests;
namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes. A missing file leaves the stream failed and yields an empty
// string.
std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What another program does, with the real tools.
int run(const std::string& command) {
    // The command goes through the shell, which is why the paths in the cases are wrapped in
    // single quotes. A zero status means the command succeeded.
    return std::system(command.c_str());
}

// Lets the watch see what happened, as the program's event loop does.
void settle(tOptions& options) {
    // Processes watch events while the descriptor stays readable, waiting at most 50 ms per round
    // for at most 20 rounds. It stops at the first timeout. The last call runs even when nothing
    // became readable.
    pollfd descriptor{options.protection->notifyDescriptor(), POLLIN, 0};
    for (int i = 0; i < 20 && ::poll(&descriptor, 1, 50) > 0; ++i)
        options.protection->processEvents();
    options.protection->processEvents();
}

// Counts the entries in the keep folder under the state directory. The error_code overload makes a
// missing folder count as 0 instead of throwing.
size_t keptLinks(const std::string& root) {
    size_t count = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(root + "/state/quorlin/keep", error)) {
        (void)entry;
        ++count;
    }
    return count;
}

} // namespace

class Protection : public SettingsFixture {
protected:
    // Writes the content into a file under data, creating the folder first, and returns the file's
    // path.
    std::string container(const std::string& name, const std::string& content) {
        fs::create_directories(m_root + "/data");
        const std::string path = m_root + "/data/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
};

TEST_F(Protection, AProtectedFavouriteComesBackAfterRmAndMv) {
    const std::string favourite = container("private.qvc", "header and data");
    const std::string startup = container("startup.qvc", "start-up container");
    tOptions options;
    options.favorites = {favourite};
    options.startups = {startup};
    options.applyProtection();
    ASSERT_EQ(options.protection->heldPaths().size(), 2u);

    struct Case {
        const char* what;
        std::string command;
        std::string path;
    };
    // The cases run in order against the same options. The last one checks that a file already put
    // back once is put back again. The mv cases take the name away from its folder, yet the
    // original path is expected to return.
    const Case cases[] = {
        {"rm", "rm -f '" + favourite + "'", favourite},
        {"mv away", "mv '" + favourite + "' '" + m_root + "/data/moved.qvc'", favourite},
        {"mv to another folder",
         "mkdir -p '" + m_root + "/other' && mv '" + startup + "' '" + m_root + "/other/'",
         startup},
        {"rm again after the first put-back", "rm -f '" + favourite + "'", favourite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The content is taken before each command so that it can be compared after the put-back.
        const std::string before = contentOf(c.path);
        ASSERT_EQ(run(c.command), 0);
        settle(options);
        ASSERT_TRUE(fs::exists(c.path));
        EXPECT_EQ(contentOf(c.path), before);
        // Still the one file: writes through the name reach what a mount would read.
        std::ofstream(c.path, std::ios::binary | std::ios::app) << "+";
        EXPECT_EQ(contentOf(c.path), before + "+");
    }
}

TEST_F(Protection, TurningProtectionOffLetsTheFileGoAndLeavesNoLinks) {
    const std::string favourite = container("a.qvc", "data");
    tOptions options;
    options.favorites = {favourite};
    options.applyProtection();
    // Each held file has one entry in the keep folder.
    EXPECT_EQ(keptLinks(m_root), 1u);
    EXPECT_EQ(options.protectedPaths, std::vector<std::string>{favourite});

    options.protectContainers = false;
    // Applying again with protection turned off empties protectedPaths and removes the link, so
    // the later rm really deletes the file.
    options.applyProtection();
    EXPECT_TRUE(options.protectedPaths.empty());
    EXPECT_EQ(keptLinks(m_root), 0u);
    ASSERT_EQ(run("rm -f '" + favourite + "'"), 0);
    settle(options);
    EXPECT_FALSE(fs::exists(favourite));
}

TEST_F(Protection, RemovingAFavouriteReleasesItAndTheProgramsEndReleasesAll) {
    const std::string a = container("a.qvc", "a");
    const std::string b = container("b.qvc", "b");
    {
        tOptions options;
        options.addFavorite(a);
        options.addFavorite(b);
        EXPECT_EQ(keptLinks(m_root), 2u);
        // Removing index 0 drops a, which releases it while b stays held.
        options.removeFavorite(0);
        EXPECT_EQ(options.protection->heldPaths(), std::vector<std::string>{b});
        ASSERT_EQ(run("rm -f '" + a + "'"), 0);
        settle(options);
        EXPECT_FALSE(fs::exists(a));
    }
    // The options were destroyed at the end of the block, and no link is left behind.
    EXPECT_EQ(keptLinks(m_root), 0u); // a deleted container's space is not kept after exit
}

TEST_F(Protection, WhatCannotBeHeldIsSkippedSilently) {
    const std::string present = container("here.qvc", "x");
    fs::create_directories(m_root + "/data/folder.qvc");
    tOptions options;
    options.favorites = {m_root + "/data/missing.qvc", "relative.qvc", m_root + "/data/folder.qvc",
                         present};
    options.startups = {present}; // both lists: held once
    // The favourites hold a missing file, a relative path, a folder ending in .qvc, and one real
    // file that is also a start-up.
    options.applyProtection();
    EXPECT_EQ(options.protection->heldPaths(), std::vector<std::string>{present});
    // Paths that cannot be held are still listed. The real file appears in both lists but is
    // counted once, giving four entries rather than five.
    EXPECT_EQ(options.protectedPaths.size(), 4u);
}

TEST_F(Protection, AFileOnAnotherFileSystemIsNotHeld) {
    struct stat state {};
    struct stat shm {};
    fs::create_directories(m_root + "/state");
    // The test is skipped when either stat fails or both paths report the same device, because it
    // needs a file on a different file system.
    if (::stat("/dev/shm", &shm) != 0 || ::stat((m_root + "/state").c_str(), &state) != 0 ||
        shm.st_dev == state.st_dev)
        GTEST_SKIP() << "needs /dev/shm on a file system of its own";
    // mkdtemp replaces the XXXXXX in the buffer in place, so the buffer must be writable.
    char pattern[] = "/dev/shm/quorlin-protect-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    const std::string elsewhere = folder + "/usb.qvc";
    std::ofstream(elsewhere) << "x";
    tOptions options;
    options.favorites = {elsewhere};
    options.applyProtection();
    EXPECT_TRUE(options.protection->heldPaths().empty());
    fs::remove_all(folder);
}

TEST_F(Protection, ANameTakenByANewFileIsLeftAlone) {
    const std::string favourite = container("a.qvc", "original");
    tOptions options;
    options.favorites = {favourite};
    options.applyProtection();
    const std::string other = container("other.qvc", "replacement");
    // rm followed by cp puts a new file under the held name. The new content is expected to stay
    // rather than be swapped for the held original.
    ASSERT_EQ(run("rm -f '" + favourite + "' && cp '" + other + "' '" + favourite + "'"), 0);
    settle(options);
    EXPECT_EQ(contentOf(favourite), "replacement");
}
