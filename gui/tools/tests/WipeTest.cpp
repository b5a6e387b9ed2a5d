// The wipe manager on real files: the passes read back from the disk after each one, the
// list, folders, links that must not be followed, and files that cannot be overwritten.
#include "RecordingBuilder.h"
#include "ToolsTestSupport.h"
#include "WipeManager.h"
#include "WipePasses.h"

#include "PelkUtilities/RefPtr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace PelkTools;
using ToolsTest::readFile;
using ToolsTest::writeFile;

namespace fs = std::filesystem;

namespace {

// Checks each patterned pass two ways: passWord against the table, and fillPass output byte by
// byte, where byte i must be the word shifted right by 8*(i%4). So the word is laid down lowest
// byte first and repeats every four bytes, and the 10-byte buffer also covers a partial last word.
TEST(WipePasses, PatternWordsStoredLittleEndian) {
    const uint32_t words[WipePassCount] = {
        0,          0,          0,          0,          0x55555555, 0xAAAAAAAA, 0x92492492,
        0x49249249, 0x24924924, 0x00000000, 0x11111111, 0x22222222, 0x33333333, 0x44444444,
        0x55555555, 0x66666666, 0x77777777, 0x88888888, 0x99999999, 0xAAAAAAAA, 0xBBBBBBBB,
        0xCCCCCCCC, 0xDDDDDDDD, 0xEEEEEEEE, 0xFFFFFFFF, 0x92492492, 0x49249249, 0x24924924,
        0x6DB6DB6D, 0xB6DB6DB6, 0xDB6DB6DB, 0,          0,          0,          0};
    for (int pass = 0; pass < WipePassCount; ++pass) {
        SCOPED_TRACE(pass);
        // Passes below 4 and above 30 are the random ones, so the table's zeros at those indexes
        // are never compared.
        EXPECT_EQ(pass < 4 || pass > 30, isRandomPass(pass));
        if (isRandomPass(pass))
            continue;
        EXPECT_EQ(words[pass], passWord(pass));
        uint8_t buffer[10];
        fillPass(pass, buffer, sizeof buffer);
        for (size_t i = 0; i < sizeof buffer; ++i)
            EXPECT_EQ(static_cast<uint8_t>(words[pass] >> (8 * (i % 4))), buffer[i]);
    }
    // Worked case for pass 6, word 0x92492492: shifts of 0, 8, 16 and 24 give 0x92, 0x24, 0x49,
    // 0x92, and bytes 4 to 7 repeat them.
    uint8_t sixth[8];
    fillPass(6, sixth, sizeof sixth);
    EXPECT_EQ((std::vector<uint8_t>{0x92, 0x24, 0x49, 0x92, 0x92, 0x24, 0x49, 0x92}),
              std::vector<uint8_t>(sixth, sixth + 8));
}

// Fills one whole block for the first two and last two random passes and requires that 255 never
// appears while each of the other 255 byte values appears at least once.
TEST(WipePasses, RandomPassesNeverWrite255) {
    std::vector<uint8_t> buffer(WipeBlockBytes);
    for (int pass : {0, 3, 31, 34}) {
        fillPass(pass, buffer.data(), buffer.size());
        std::vector<bool> seen(256);
        for (uint8_t b : buffer)
            seen[b] = true;
        EXPECT_FALSE(seen[255]);
        EXPECT_EQ(255, std::count(seen.begin(), seen.end(), true)); // all of 0..254 occur
    }
}

// Reads the file back from the disk after every pass.
struct tPassLog {
    // One snapshot of the file per finished pass, indexed by pass number.
    std::vector<std::vector<uint8_t>> contents;
    tWipeHooks hooks() {
        tWipeHooks h;
        // Each call expects the log to hold exactly pass entries, so passes must arrive in order
        // from 0 with none skipped or repeated. The hook captures this, so the log must outlive
        // the wipe call.
        h.afterPass = [this](const std::string& path, int pass) {
            EXPECT_EQ(static_cast<int>(contents.size()), pass);
            contents.push_back(readFile(path));
        };
        return h;
    }
};

// Three sizes: smaller than a block, one and a half blocks (a short last block), and exactly three
// blocks. Each pass is compared with the image the pass before left on disk.
TEST(WipeFile, EveryPassReachesTheWholeFile) {
    ToolsTest::TempDir dir;
    for (size_t size : {size_t(3000), WipeBlockBytes * 3 / 2, WipeBlockBytes * 3}) {
        SCOPED_TRACE(size);
        const std::string file = dir.file("victim");
        const auto original = ToolsTest::mixedData(size);
        writeFile(file, original);
        tPassLog log;
        std::string reason;
        ASSERT_EQ(eWipeFile::Wiped, wipeFile(file, nullptr, reason, log.hooks())) << reason;
        ASSERT_EQ(static_cast<size_t>(WipePassCount), log.contents.size());
        std::vector<uint8_t> previous = original;
        for (int pass = 0; pass < WipePassCount; ++pass) {
            SCOPED_TRACE(pass);
            const auto& content = log.contents[pass];
            // No pass changes the file's length.
            ASSERT_EQ(size, content.size());
            if (isRandomPass(pass)) {
                EXPECT_EQ(content.end(), std::find(content.begin(), content.end(), 255));
                EXPECT_NE(previous, content);
                if (size > WipeBlockBytes) { // each block drawn afresh
                    // std::equal compares the bytes from one block onward with the bytes from the
                    // start, so the second block must differ from the first; a block reused for
                    // every write would fail here.
                    EXPECT_FALSE(std::equal(content.begin() + WipeBlockBytes, content.end(),
                                            content.begin()));
                }
            } else {
                // A patterned pass must equal a single fillPass over the whole length, so the
                // pattern keeps its four-byte phase across block boundaries.
                std::vector<uint8_t> expected(size);
                fillPass(pass, expected.data(), size);
                EXPECT_EQ(expected, content);
            }
            previous = content;
        }
    }
}

// A zero-length file counts as wiped although no pass ever reaches the hook.
TEST(WipeFile, EmptyFileNeedsNoPass) {
    ToolsTest::TempDir dir;
    writeFile(dir.file("empty"), {});
    tPassLog log;
    std::string reason;
    EXPECT_EQ(eWipeFile::Wiped, wipeFile(dir.file("empty"), nullptr, reason, log.hooks()));
    EXPECT_TRUE(log.contents.empty());
}

// Wiping a symbolic link fails with a reason that names it, and the file it points to keeps its
// three bytes.
TEST(WipeFile, ALinkIsNotFollowed) {
    ToolsTest::TempDir dir;
    writeFile(dir.file("target"), {1, 2, 3});
    fs::create_symlink(dir.file("target"), dir.file("link"));
    std::string reason;
    EXPECT_EQ(eWipeFile::Failed, wipeFile(dir.file("link"), nullptr, reason));
    EXPECT_NE(std::string::npos, reason.find("symbolic link")) << reason;
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), readFile(dir.file("target")));
}

using Builder = PelkUtilities::RefPtr<ContainersTest::CRecordingBuilder>;

// Each run gets a fresh recording builder, so the stage names, texts and progress it holds come
// from that run alone.
Builder newBuilder() {
    return Builder(new ContainersTest::CRecordingBuilder());
}

// Entry paths in the manager's own order; tests use this to check ordering and what stays listed
// after a run.
std::vector<std::string> listedPaths(const CWipeManager& manager) {
    std::vector<std::string> paths;
    for (const tWipeEntry& e : manager.entries())
        paths.push_back(e.path);
    return paths;
}

class WipeManager : public ::testing::Test {
protected:
    // chosen gets two files of mixed data, an empty file and a link to a file outside, and one
    // level down a link to the outside folder. outside holds two small files whose bytes the tests
    // check afterwards to prove no link was followed.
    WipeManager() {
        fs::create_directories(m_dir.path() / "chosen/inner");
        fs::create_directories(m_dir.path() / "outside/deep");
        writeFile(m_dir.file("outside/kept"), {4, 5, 6});
        writeFile(m_dir.file("outside/deep/kept"), {7});
        writeFile(m_dir.file("chosen/a"), ToolsTest::mixedData(5000));
        writeFile(m_dir.file("chosen/inner/b"), ToolsTest::mixedData(70000));
        writeFile(m_dir.file("chosen/empty"), {});
        fs::create_symlink(m_dir.file("outside/kept"), m_dir.file("chosen/file-link"));
        fs::create_symlink(m_dir.file("outside"), m_dir.file("chosen/inner/folder-link"));
    }
    ToolsTest::TempDir m_dir;
};

// Importing the folder, one of its files again and a path that does not exist yields four entries:
// the three real files, then the folder. Neither link, the inner folder nor a duplicate is listed.
TEST_F(WipeManager, FolderIsListedAfterItsFilesWithoutLinks) {
    CWipeManager manager;
    manager.importPath(m_dir.file("chosen"));
    manager.importPath(m_dir.file("chosen/a")); // listed already
    manager.importPath(m_dir.file("nothing"));  // does not exist
    auto paths = listedPaths(manager);
    ASSERT_EQ(4u, paths.size());
    EXPECT_EQ(m_dir.file("chosen"), paths.back());
    EXPECT_TRUE(manager.entries().back().folder);
    // Only the entries before the folder are sorted, so the files are checked as a set while the
    // folder is still required to be last.
    std::sort(paths.begin(), paths.end() - 1);
    EXPECT_EQ((std::vector<std::string>{m_dir.file("chosen/a"), m_dir.file("chosen/empty"),
                                        m_dir.file("chosen/inner/b"), m_dir.file("chosen")}),
              paths);
    for (const tWipeEntry& e : manager.entries()) {
        if (e.path == m_dir.file("chosen/inner/b")) {
            // The entry's size is the file's byte count.
            EXPECT_EQ(70000u, e.size);
        }
    }
}

// A full run over the fixture wipes every file, removes the folder tree and leaves both link
// targets intact. The builder must have seen the two stages, the dialog title and cancel question,
// per-item texts that quote base names, and a final progress of 100.
TEST_F(WipeManager, WipesFilesThenRemovesFoldersAndLeavesLinkTargetsAlone) {
    CWipeManager manager;
    manager.importPath(m_dir.file("chosen"));
    ::chmod(m_dir.file("chosen/a").c_str(), 0444); // read-only: made writable first
    Builder builder = newBuilder();
    const tWipeRun run = manager.run(*builder, nullptr);
    EXPECT_TRUE(run.completed);
    EXPECT_TRUE(run.failures.empty())
        << run.failures.front().path << ": " << run.failures.front().reason;
    EXPECT_TRUE(manager.entries().empty());
    // symlink_status is used so that a dangling link left at that name would still count as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_dir.file("chosen"))));
    EXPECT_EQ((std::vector<uint8_t>{4, 5, 6}), readFile(m_dir.file("outside/kept")));
    EXPECT_EQ((std::vector<uint8_t>{7}), readFile(m_dir.file("outside/deep/kept")));
    ASSERT_EQ(2u, builder->stages.size());
    EXPECT_EQ("Wiping files", builder->stages[0].name);
    EXPECT_EQ("Cleanup...", builder->stages[1].name);
    EXPECT_EQ("Wiping...", builder->m_title);
    EXPECT_EQ("Are you sure to cancel operation ?", builder->m_cancelQuestion);
    EXPECT_NE(builder->stageTexts.end(),
              std::find(builder->stageTexts.begin(), builder->stageTexts.end(),
                        "Deleting \"chosen\"..."));
    EXPECT_NE(builder->stageTexts.end(),
              std::find(builder->stageTexts.begin(), builder->stageTexts.end(), "Wiping \"b\"..."));
    EXPECT_EQ(100, builder->progress.back());
}

// A running program's file cannot be opened for writing, not even by root: it is reported,
// kept with its data, and stays in the list with its folder; the other files are wiped.
TEST_F(WipeManager, FilesThatCannotBeOverwrittenAreReportedAndKept) {
    // A copy of sleep run from inside chosen keeps its file busy; the child exits with 127 if exec
    // fails.
    const std::string program = m_dir.file("chosen/inner/busy");
    fs::copy_file("/bin/sleep", program);
    const auto programBytes = readFile(program);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl(program.c_str(), "busy", "30", nullptr);
        ::_exit(127);
    }
    ASSERT_GT(child, 0);
    const std::string exe = "/proc/" + std::to_string(child) + "/exe";
    // Polls up to 100 times at 50 ms, five seconds in all, until the child's executable is the
    // copy, so the wipe starts only once the file is busy.
    for (int i = 0; i < 100; ++i) { // until the child runs the copy
        std::error_code code;
        if (fs::read_symlink(exe, code) == fs::path(program))
            break;
        ::usleep(50000);
    }
    // If the copy can still be opened for writing, the case under test cannot arise here, so the
    // child is killed and reaped and the test is skipped.
    if (const int probe = ::open(program.c_str(), O_WRONLY); probe >= 0) {
        ::close(probe);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        GTEST_SKIP() << "this kernel lets a running program's file be written";
    }
    // A link imported directly at top level, not found inside a folder, must fail on its own.
    fs::create_symlink(m_dir.file("outside/kept"), m_dir.file("top-link"));

    CWipeManager manager;
    manager.importPath(m_dir.file("chosen"));
    manager.importPath(m_dir.file("top-link"));
    Builder builder = newBuilder();
    const tWipeRun run = manager.run(*builder, nullptr);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    // Three failures are expected: the busy program, the top-level link, and chosen, which still
    // holds the program.
    EXPECT_TRUE(run.completed);
    std::map<std::string, std::string> failures;
    for (const tWipeFailure& f : run.failures)
        failures[f.path] = f.reason;
    ASSERT_EQ(3u, failures.size());
    EXPECT_NE(std::string::npos, failures[program].find("busy")) << failures[program];
    EXPECT_NE(std::string::npos, failures[m_dir.file("top-link")].find("symbolic link"));
    EXPECT_NE(std::string::npos, failures[m_dir.file("chosen")].find("could not be wiped"));
    EXPECT_EQ(programBytes, readFile(program));
    EXPECT_EQ((std::vector<uint8_t>{4, 5, 6}), readFile(m_dir.file("outside/kept")));
    EXPECT_FALSE(fs::exists(m_dir.file("chosen/a")));
    EXPECT_FALSE(fs::exists(m_dir.file("chosen/inner/b")));
    // The items that failed stay listed, and the wiped files leave the list.
    auto left = listedPaths(manager);
    std::sort(left.begin(), left.end());
    EXPECT_EQ((std::vector<std::string>{m_dir.file("chosen"), program, m_dir.file("top-link")}),
              left);
}

// Importing chosen third adds only empty, since a and b are listed already.
TEST_F(WipeManager, CancelKeepsWhatWasNotReached) {
    CWipeManager manager;
    manager.importPath(m_dir.file("chosen/a"));
    manager.importPath(m_dir.file("chosen/inner/b"));
    manager.importPath(m_dir.file("chosen"));
    Builder builder = newBuilder();
    builder->cancelWhen = [](int lastProgress) { return lastProgress >= 0; }; // after one file
    // The run stops after its first item, a. b and empty stay on disk and in the list, in import
    // order, ahead of the folder.
    const tWipeRun run = manager.run(*builder, nullptr);
    EXPECT_FALSE(run.completed);
    EXPECT_FALSE(fs::exists(m_dir.file("chosen/a")));
    EXPECT_TRUE(fs::exists(m_dir.file("chosen/inner/b")));
    EXPECT_EQ((std::vector<std::string>{m_dir.file("chosen/inner/b"), m_dir.file("chosen/empty"),
                                        m_dir.file("chosen")}),
              listedPaths(manager));
}

// Progress sink for imports: records each position and text, and reports cancellation once
// cancelAfter positions have been recorded; the default of 100 is not reached by this fixture.
class CCancellingImport final : public IToolProgress {
public:
    void setRange(int, int) override {}
    void setPos(int pos) override { positions.push_back(pos); }
    void setText(const char* text) override { texts.push_back(text); }
    void setTitle(const char*) override {}
    void processMessages() override {}
    bool isCancelled() override { return positions.size() >= cancelAfter; }
    size_t cancelAfter = 100;
    std::vector<int> positions;
    std::vector<std::string> texts;
};

// A full import reports positions 1, 2 and 3, one per file found. Cancelling after the first
// position returns false and lists only the one file reached, not the folder.
TEST_F(WipeManager, CancelledImportDoesNotListTheFolder) {
    CWipeManager manager;
    CCancellingImport progress;
    EXPECT_TRUE(manager.importPath(m_dir.file("chosen"), &progress));
    EXPECT_EQ((std::vector<int>{1, 2, 3}), progress.positions);
    manager.clear();
    CCancellingImport cancelling;
    cancelling.cancelAfter = 1;
    EXPECT_FALSE(manager.importPath(m_dir.file("chosen"), &cancelling));
    ASSERT_EQ(1u, manager.entries().size());
    EXPECT_FALSE(manager.entries()[0].folder);
}

// Paths that lead through links: what is wiped is what the kernel opens, and a link to a
// folder is never walked into, with or without a trailing slash.
TEST_F(WipeManager, PathsThroughLinksReachOnlyWhatTheyName) {
    // dl points into real/inner, so the kernel resolves dl/../x.txt to real/x.txt, while tidying
    // the text would give x.txt. The test expects real/x.txt gone and x.txt kept.
    fs::create_directories(m_dir.path() / "real/inner");
    writeFile(m_dir.file("real/x.txt"), {1, 1}); // what "dl/../x.txt" opens
    writeFile(m_dir.file("x.txt"), {2, 2});      // what the text "dl/../x.txt" looks like
    fs::create_directory_symlink(m_dir.file("real/inner"), m_dir.file("dl"));
    fs::create_directory_symlink(m_dir.file("outside"), m_dir.file("dirlink"));
    struct {
        std::string given;
        bool wiped;
    } cases[] = {
        {m_dir.file("dirlink/"), false},
        {m_dir.file("dirlink"), false},
        {m_dir.file("dirlink//"), false},
        {m_dir.file("dl/../x.txt"), true},
    };
    // Each spelling of the folder link, with no, one or two trailing slashes, must give a failure
    // and leave outside and the link untouched.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        CWipeManager manager;
        manager.importPath(c.given);
        Builder builder = newBuilder();
        const tWipeRun run = manager.run(*builder, nullptr);
        // wiped being true means the run had no failures.
        EXPECT_EQ(c.wiped, run.failures.empty());
        EXPECT_EQ((std::vector<uint8_t>{4, 5, 6}), readFile(m_dir.file("outside/kept")));
        EXPECT_EQ((std::vector<uint8_t>{7}), readFile(m_dir.file("outside/deep/kept")));
        EXPECT_EQ((std::vector<uint8_t>{2, 2}), readFile(m_dir.file("x.txt")));
        EXPECT_TRUE(fs::is_symlink(m_dir.file("dirlink")));
    }
    EXPECT_FALSE(fs::exists(m_dir.file("real/x.txt")));
}

// A folder on the way replaced by a link after the list was made: the wipe does not follow.
TEST_F(WipeManager, FolderSwappedForALinkAfterListingIsNotFollowed) {
    // The list is made while chosen is a real folder. Then chosen is moved away and replaced by a
    // link to outside, and outside/a is written under a listed name, so following the link would
    // wipe it.
    CWipeManager manager;
    manager.importPath(m_dir.file("chosen"));
    fs::rename(m_dir.file("chosen"), m_dir.file("moved"));
    fs::create_directory_symlink(m_dir.file("outside"), m_dir.file("chosen"));
    writeFile(m_dir.file("outside/a"), {3, 3, 3});
    Builder builder = newBuilder();
    const tWipeRun run = manager.run(*builder, nullptr);
    EXPECT_FALSE(run.failures.empty());
    EXPECT_EQ((std::vector<uint8_t>{3, 3, 3}), readFile(m_dir.file("outside/a")));
    EXPECT_EQ((std::vector<uint8_t>{4, 5, 6}), readFile(m_dir.file("outside/kept")));
}

// A file that was not in the list when the wipe started (a folder that could not be read,
// or a file added since) keeps its data, is named, and the run is not a success.
TEST_F(WipeManager, FilesNotListedAreKeptAndNamed) {
    // inner/late appears after the list is built. It must keep its bytes and be reported as not
    // wiped, and chosen must also be among the failures.
    CWipeManager manager;
    manager.importPath(m_dir.file("chosen"));
    writeFile(m_dir.file("chosen/inner/late"), {8, 8, 8});
    Builder builder = newBuilder();
    const tWipeRun run = manager.run(*builder, nullptr);
    EXPECT_EQ((std::vector<uint8_t>{8, 8, 8}), readFile(m_dir.file("chosen/inner/late")));
    std::map<std::string, std::string> failures;
    for (const tWipeFailure& f : run.failures)
        failures[f.path] = f.reason;
    EXPECT_NE(std::string::npos, failures[m_dir.file("chosen/inner/late")].find("not wiped"));
    EXPECT_TRUE(failures.count(m_dir.file("chosen")));
}

// As an ordinary user: a folder its owner may not read. Its file stays whole, is named, and
// the run reports a failure.
TEST_F(WipeManager, UnreadableFolderOfAnOrdinaryUserIsReported) {
    // Only root can change owners and switch to another user, so the test is skipped for other
    // users.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to become another user";
    writeFile(m_dir.file("chosen/inner/secret"), {5, 5, 5, 5});
    // lchown changes the links themselves rather than their targets. Every path in the tree, and
    // the folder itself, gets the same owner, so the user in the child owns everything it works
    // on.
    for (const auto& entry : fs::recursive_directory_iterator(m_dir.path()))
        ASSERT_EQ(0, ::lchown(entry.path().c_str(), 65534, 65534));
    ASSERT_EQ(0, ::chown(m_dir.path().c_str(), 65534, 65534));
    int report[2];
    ASSERT_EQ(0, ::pipe(report));
    const pid_t child = ::fork();
    if (child == 0) {
        // The group is set before the user, since after setuid the process could no longer change
        // its group. Exit code 3 marks a failed switch.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        ::chmod(m_dir.file("chosen/inner").c_str(), 0);
        CWipeManager manager;
        manager.importPath(m_dir.file("chosen"));
        Builder builder = newBuilder();
        // Failure paths go back through the pipe, one per line. Exit 0 means at least one failure
        // was reported, and 1 means none was.
        const tWipeRun run = manager.run(*builder, nullptr);
        std::string text;
        for (const tWipeFailure& f : run.failures)
            text += f.path + "\n";
        (void)!::write(report[1], text.data(), text.size());
        ::_exit(run.failures.empty() ? 1 : 0);
    }
    ::close(report[1]);
    std::string named;
    char buffer[512];
    // Reads until end of file, which comes when the child exits, because the parent has closed its
    // own copy of the write end.
    for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) > 0;)
        named.append(buffer, static_cast<size_t>(got));
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "no failure reported";
    EXPECT_NE(std::string::npos, named.find(m_dir.file("chosen/inner/secret"))) << named;
    EXPECT_EQ((std::vector<uint8_t>{5, 5, 5, 5}), readFile(m_dir.file("chosen/inner/secret")));
}

// A file with another name: wiped, and the user is told the other name remains.
TEST_F(WipeManager, HardLinkedFileIsWipedWithAWarning) {
    // A second name for the data of chosen/a, outside the imported path.
    fs::create_hard_link(m_dir.file("chosen/a"), m_dir.file("other-name"));
    CWipeManager manager;
    manager.importPath(m_dir.file("chosen/a"));
    Builder builder = newBuilder();
    const tWipeRun run = manager.run(*builder, nullptr);
    EXPECT_TRUE(run.failures.empty());
    ASSERT_EQ(1u, run.warnings.size());
    EXPECT_EQ(m_dir.file("chosen/a"), run.warnings[0].path);
    EXPECT_NE(std::string::npos, run.warnings[0].reason.find("hard links"));
    // The other name now shows different bytes, so the shared data was overwritten in place and
    // not just unlinked under one name.
    EXPECT_NE(ToolsTest::mixedData(5000), readFile(m_dir.file("other-name")));
}

// The buffer is the file size when that is smaller than a block, and one block otherwise: 27 gives
// 27, and five blocks plus 3 give one block.
TEST(WipeFile, BufferIsOnlyAsLargeAsTheFile) {
    EXPECT_EQ(27u, wipeBufferBytes(27));
    EXPECT_EQ(WipeBlockBytes, wipeBufferBytes(WipeBlockBytes * 5 + 3));
}

// Up to 1024 bytes show as a byte count, even 1 as "1 bytes", and 0 shows as nothing. Above that,
// each unit is kept until the value passes 1024 of it, with two decimals: 1536 is 1.50 KB, 1048576
// is still 1024.00 KB, and one byte more is 1.00 MB.
TEST(WipeSizeText, AsTheListShowsIt) {
    struct tCase {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, ""},
        {1, "1 bytes"},
        {1024, "1024 bytes"},
        {1536, "1.50 KB"},
        {1048576, "1024.00 KB"},
        {1048577, "1.00 MB"},
        {1073741824, "1024.00 MB"},
        {3ull << 30, "3.00 GB"},
    };
    for (const tCase& c : cases)
        EXPECT_EQ(c.text, wipeSizeText(c.bytes)) << c.bytes;
}

} // namespace
