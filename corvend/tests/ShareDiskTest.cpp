// shareDisk runs `net usershare add` without a shell. Samba is not part of the test machine,
// so a stand-in `net` on PATH records the arguments it was given.
#include "TestSupport.h"

#include "drivecontrol/Corvend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace PelkDrive;

// The fixture points PATH at a private bin directory and QUORLIN_DRIVES_DIR at a private drives
// directory, and TearDown restores both so that other tests see the original environment.
class ShareDisk : public ::testing::Test {
protected:
    void SetUp() override {
        m_oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
        const char* drives = std::getenv("QUORLIN_DRIVES_DIR");
        m_oldDrives = drives != nullptr ? drives : "";
        std::filesystem::create_directories(m_dir.path() / "bin");
        // Only folder X exists, so X counts as mounted and Y does not, which the
        // ErrorDiskNotMounted check relies on.
        std::filesystem::create_directories(m_dir.path() / "drives" / "X");
        ::setenv("QUORLIN_DRIVES_DIR", (m_dir.path() / "drives").c_str(), 1);
        ::setenv("PATH", (m_dir.path() / "bin").c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", m_oldPath.c_str(), 1);
        if (m_oldDrives.empty())
            ::unsetenv("QUORLIN_DRIVES_DIR");
        else
            ::setenv("QUORLIN_DRIVES_DIR", m_oldDrives.c_str(), 1);
    }

    // A `net` that writes each argument on its own line and exits with `status`.
    void installNet(int status) {
        const auto script = m_dir.path() / "bin" / "net";
        std::ofstream out(script);
        // The script writes with ">", so each call overwrites the args file and recordedArguments
        // sees only the latest call's arguments.
        out << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
            << (m_dir.path() / "args").string() << "'\nexit " << status << "\n";
        out.close();
        ::chmod(script.c_str(), 0755);
    }

    std::vector<std::string> recordedArguments() {
        std::ifstream in(m_dir.path() / "args");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    CorvendTest::TempDir m_dir;
    std::string m_oldPath;
    std::string m_oldDrives;
};

TEST_F(ShareDisk, PassesEveryArgumentAsItIsWithoutAShell) {
    installNet(0);
    // The description is full of shell syntax; if it passed through a shell, $(touch pwned) would
    // create a file named pwned, which the test checks is absent.
    const std::string description = "Team's $(touch pwned) `id` \"files\"; & more";
    ASSERT_TRUE(getPelkDriveControl()->shareDisk('x', "TeamDisk", description.c_str(), true));
    // Lowercase 'x' must map to folder X, and read-only must give Everyone:R with guest_ok=n.
    const std::vector<std::string> expected = {
        "usershare", "add",        "TeamDisk",  (m_dir.path() / "drives" / "X").string(),
        description, "Everyone:R", "guest_ok=n"};
    EXPECT_EQ(recordedArguments(), expected);
    EXPECT_FALSE(std::filesystem::exists("pwned"));

    ASSERT_TRUE(getPelkDriveControl()->shareDisk('X', "TeamDisk", "", false));
    // Index 5 is the access entry: a writable share gets Everyone:F.
    EXPECT_EQ(recordedArguments().at(5), "Everyone:F");
}

TEST_F(ShareDisk, FailsWithAReasonTheUserCanActOn) {
    IPelkDriveControl& control = *getPelkDriveControl();
    // No net has been installed yet and PATH holds only the empty bin directory, so sharing is
    // unavailable.
    EXPECT_FALSE(control.shareDisk('X', "Disk", "", true));
    EXPECT_EQ(getLastError(), ErrorShareUnavailable) << "no net on PATH";

    // A nonzero exit status from net is reported as ErrorShareFailed, not as unavailable.
    installNet(255);
    EXPECT_FALSE(control.shareDisk('X', "Disk", "", true));
    EXPECT_EQ(getLastError(), ErrorShareFailed);

    installNet(0);
    EXPECT_FALSE(control.shareDisk('Y', "Disk", "", true));
    EXPECT_EQ(getLastError(), ErrorDiskNotMounted);

    struct Bad {
        char letter;
        const char* name;
        const char* description;
    };
    // Each input is rejected before net runs: an empty name, a slash, a leading dash in the name
    // or description (which net could read as an option), a newline, a non-letter drive and a null
    // name.
    for (const Bad& bad :
         {Bad{'X', "", ""}, Bad{'X', "a/b", ""}, Bad{'X', "-x", ""}, Bad{'X', "Disk", "-v"},
          Bad{'X', "Disk", "two\nlines"}, Bad{'1', "Disk", ""}, Bad{'X', nullptr, ""}}) {
        EXPECT_FALSE(control.shareDisk(bad.letter, bad.name, bad.description, true));
        EXPECT_EQ(getLastError(), ErrorInvalidParameter)
            << (bad.name ? bad.name : "(null)") << " / " << bad.description;
    }
}

} // namespace
