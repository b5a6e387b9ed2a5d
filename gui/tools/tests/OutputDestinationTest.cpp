// Where the tools write their results: every kind of destination, for the file encryption in
// both directions and the header backup, the permissions of what they make, and names at the
// length limit.
#include "FileEncryption.h"
#include "HeaderBackup.h"
#include "OutputFile.h"
#include "ToolsTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace PelkTools;
using ToolsTest::readFile;
using ToolsTest::writeFile;
namespace fs = std::filesystem;

namespace {

struct tTool {
    const char* name;
    // Writes into destination; true on success.
    std::function<bool(const ToolsTest::TempDir&, const std::string&)> write;
};

tFileJob jobFor(const std::string& source, const std::string& destination) {
    tFileJob job;
    job.source = source;
    job.destination = destination;
    job.password = "pass word";
    job.settings = defaultToolSettings();
    return job;
}

const tTool Tools[] = {
    {"encrypt-file",
     [](const ToolsTest::TempDir& dir, const std::string& destination) {
         writeFile(dir.file("plain"), ToolsTest::mixedData(300000));
         return encryptFile(jobFor(dir.file("plain"), destination), nullptr).ok();
     }},
    {"decrypt-file",
     [](const ToolsTest::TempDir& dir, const std::string& destination) {
         writeFile(dir.file("plain"), ToolsTest::mixedData(300000));
         return encryptFile(jobFor(dir.file("plain"), dir.file("sealed")), nullptr).ok() &&
                decryptFile(jobFor(dir.file("sealed"), destination), nullptr).ok();
     }},
    {"backup-header",
     [](const ToolsTest::TempDir& dir, const std::string& destination) {
         writeFile(dir.file("box.qvc"), ToolsTest::mixedData(4096));
         return PelkContainers::backupHeader(dir.file("box.qvc"), destination) ==
                PelkContainers::tHeaderFileResult::Done;
     }},
};

mode_t modeOf(const std::string& path, bool follow = false) {
    struct stat info {};
    EXPECT_EQ(0, follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) << path;
    return info.st_mode;
}

class OutputDestination : public ::testing::TestWithParam<tTool> {
protected:
    ToolsTest::TempDir m_dir;
    std::string m_out = m_dir.file("out");
};

// The kinds of destination: what stays, what is replaced and what is refused.
TEST_P(OutputDestination, EachKindOfDestination) {
    const tTool& tool = GetParam();
    // A new file is written and readable by its owner alone.
    {
        ::umask(022);
        ASSERT_TRUE(tool.write(m_dir, m_out));
        EXPECT_EQ(S_IFREG | 0600, modeOf(m_out));
        fs::remove(m_out);
    }
    // A file replaced keeps its permissions.
    {
        writeFile(m_out, {1, 2, 3});
        ::chmod(m_out.c_str(), 0640);
        ASSERT_TRUE(tool.write(m_dir, m_out));
        EXPECT_EQ(S_IFREG | 0640, modeOf(m_out));
        EXPECT_NE((std::vector<uint8_t>{1, 2, 3}), readFile(m_out));
        fs::remove(m_out);
    }
    // A character device stays a device (a private null device, so nothing else is touched).
    if (::geteuid() == 0) {
        ASSERT_EQ(0, ::mknod(m_out.c_str(), S_IFCHR | 0666, makedev(1, 3)));
        ASSERT_TRUE(tool.write(m_dir, m_out));
        EXPECT_TRUE(S_ISCHR(modeOf(m_out)));
        fs::remove(m_out);
    }
    {
        ASSERT_TRUE(tool.write(m_dir, "/dev/null"));
        EXPECT_TRUE(S_ISCHR(modeOf("/dev/null")));
    }
    // A named pipe is written into for its reader and stays a pipe.
    {
        ASSERT_EQ(0, ::mkfifo(m_out.c_str(), 0600));
        auto reader = std::async(std::launch::async, [&] { return readFile(m_out); });
        ASSERT_TRUE(tool.write(m_dir, m_out));
        EXPECT_FALSE(reader.get().empty());
        EXPECT_TRUE(S_ISFIFO(modeOf(m_out)));
        fs::remove(m_out);
    }
    // A folder and a link to one are refused and left as they were.
    {
        fs::create_directory(m_out);
        writeFile(m_dir.file("out/inside"), {9});
        EXPECT_FALSE(tool.write(m_dir, m_out));
        EXPECT_EQ((std::vector<uint8_t>{9}), readFile(m_dir.file("out/inside")));
        fs::create_directory_symlink(m_out, m_dir.file("folder-link"));
        EXPECT_FALSE(tool.write(m_dir, m_dir.file("folder-link")));
        EXPECT_TRUE(fs::is_symlink(m_dir.file("folder-link")));
        fs::remove_all(m_out);
    }
    // A link, dangling or to a file, is replaced itself; its target is never written.
    {
        fs::create_symlink(m_dir.file("nowhere"), m_out);
        ASSERT_TRUE(tool.write(m_dir, m_out));
        EXPECT_TRUE(S_ISREG(modeOf(m_out)));
        EXPECT_FALSE(fs::exists(m_dir.file("nowhere")));
        fs::remove(m_out);
        writeFile(m_dir.file("target"), {7, 7});
        fs::create_symlink(m_dir.file("target"), m_out);
        ASSERT_TRUE(tool.write(m_dir, m_out));
        EXPECT_TRUE(S_ISREG(modeOf(m_out)));
        EXPECT_EQ((std::vector<uint8_t>{7, 7}), readFile(m_dir.file("target")));
        fs::remove(m_out);
    }
    // A name as long as a file name may be: the temporary name must still fit.
    {
        const std::string longName = m_dir.file(std::string(NAME_MAX, 'n'));
        ASSERT_TRUE(tool.write(m_dir, longName));
        EXPECT_TRUE(fs::is_regular_file(longName));
        fs::remove(longName);
    }
    // Nothing temporary is left in any case.
    for (const std::string& name : m_dir.names())
        EXPECT_EQ(std::string::npos, name.find(".quorlin-")) << name;
}

INSTANTIATE_TEST_SUITE_P(Tools, OutputDestination, ::testing::ValuesIn(Tools),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// The temporary file is private from its first byte, whatever the umask.
TEST(OutputFile, TemporaryFileIsPrivateFromTheStart) {
    ToolsTest::TempDir dir;
    ::umask(0);
    PelkContainers::COutputFile out;
    std::string error;
    ASSERT_TRUE(out.create(dir.file("result"), error)) << error;
    EXPECT_EQ(S_IFREG | 0600, modeOf(out.temporaryPath()));
    ::umask(022);
}

// Replacing another user's file as root keeps its owner and group.
TEST(OutputFile, ReplacedFileKeepsItsOwner) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the file another owner";
    ToolsTest::TempDir dir;
    const std::string path = dir.file("theirs");
    writeFile(path, {1});
    ASSERT_EQ(0, ::chown(path.c_str(), 65534, 65534));
    ::chmod(path.c_str(), 0644);
    PelkContainers::COutputFile out;
    std::string error;
    ASSERT_TRUE(out.create(path, error) && out.write("new", 3, error) && out.commit(error))
        << error;
    struct stat info {};
    ASSERT_EQ(0, ::stat(path.c_str(), &info));
    EXPECT_EQ(65534u, info.st_uid);
    EXPECT_EQ(65534u, info.st_gid);
    EXPECT_EQ(0644u, info.st_mode & 07777);
}

// A file that gives its size as 0 and holds data (as those of /proc do) is refused, not
// taken for an empty file.
TEST(OutputFile, ZeroSizedFileWithContentIsRefused) {
    ToolsTest::TempDir dir;
    const tFileOutcome outcome =
        encryptFile(jobFor("/proc/self/status", dir.file("sealed")), nullptr);
    EXPECT_EQ(eFileResult::CannotRead, outcome.result);
    EXPECT_NE(std::string::npos, outcome.detail.find("size of 0")) << outcome.detail;
    EXPECT_FALSE(fs::exists(dir.file("sealed")));
}

TEST(OutputFile, TemporaryNameFitsAFileName) {
    for (const std::string& name :
         {std::string("short"), std::string(NAME_MAX, 'x'), std::string(120, '\xc3') + "x"}) {
        const std::string fitted = PelkContainers::temporaryNamePattern(name);
        EXPECT_LE(fitted.size(), size_t(NAME_MAX)) << name;
        EXPECT_EQ(".quorlin-XXXXXX", fitted.substr(fitted.size() - 15));
    }
    EXPECT_EQ(".short.quorlin-XXXXXX", PelkContainers::temporaryNamePattern("short"));
}

} // namespace
