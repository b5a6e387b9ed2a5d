// The disk commands without a system: usage mistakes, the missing-system hint, option
// parsing, and the console runner's output.
#include "CommandTable.h"
#include "ConsoleBuilder.h"
#include "Options.h"
#include "SystemCheck.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

struct Result {
    int code;
    std::string out, err;
};

// Same in-process runner as the other command-line tests: string streams for output and error,
// returned with the exit code.
Result run(std::vector<std::string> args) {
    std::ostringstream out, err;
    Cli::CommandContext context{out, err};
    int code = Cli::runCommandLine(args, context);
    return {code, out.str(), err.str()};
}

// No host listens in an empty runtime directory.
class NoSystem : public ::testing::Test {
protected:
    // The container exists with 4096 bytes, so mount gets past the file check and fails only on
    // the missing system.
    void SetUp() override { std::ofstream(m_container) << std::string(4096, 'x'); }

    TestSupport::TempDir m_dir{"quorlin-cli"};
    // Pointing the runtime directory at the empty temporary folder leaves no host to connect to;
    // it is declared after m_dir, so the folder exists when this initializer runs.
    TestSupport::ScopedEnvironment m_runtime{"QUORLIN_RUNTIME_DIR", m_dir.path().string()};
    std::string m_container = m_dir.file("c.qvc");
};

// Every disk command must fail with code 1, print the one-line hint naming kernelhost start, and
// write nothing to the output stream.
TEST_F(NoSystem, EachDiskCommandSaysHowToStartTheSystem) {
    const std::vector<std::vector<std::string>> lines = {
        {"mount", m_container, "--password-stdin"},
        {"unmount", "M"},
        {"unmount-all"},
        {"list"},
        {"info", "m:"},
        {"create", m_dir.file("new.qvc"), "--size", "8", "--password-stdin"},
    };
    for (const auto& line : lines) {
        Result r = run(line);
        EXPECT_EQ(r.code, 1) << line[0];
        EXPECT_NE(r.err.find("kernelhost start"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(r.out.empty()) << line[0];
    }
}

TEST(DiskCommands, MistakesAreOneLineAndExitTwo) {
    struct Case {
        std::vector<std::string> line;
        const char* says;
    };
    const Case cases[] = {
        {{"mount"}, "missing argument"},
        {{"mount", "a.qvc", "--letter", "7"}, "drive letter"},
        {{"mount", "a.qvc", "--password", "secret"}, "unknown option '--password'"},
        {{"unmount", "MM"}, "not a drive letter"},
        {{"unmount", "M", "N"}, "too many arguments"},
        {{"unmount-all", "M"}, "unexpected argument"},
        {{"info"}, "missing argument"},
        {{"create", "a.qvc"}, "--size is required"},
        {{"create", "a.qvc", "--size", "0"}, "--size needs"},
        {{"create", "a.qvc", "--size", "8x"}, "--size needs"},
        {{"create", "a.qvc", "--size", "8", "--cipher", "rot13"}, "unknown cipher"},
        {{"create", "a.qvc", "--size", "8", "--fs", "HFS"}, "--fs takes"},
        {{"create", "a.qvc", "--size", "8", "--key-hex", "00ff"}, "112 hex digits"},
        {{"create", "--ram", "a.qvc", "--size", "8"}, "takes no FILE"},
        {{"create", "a.qvc", "--ram", "--sub", "--size", "8"}, "exclude each other"},
        {{"create", "a.qvc", "--size"}, "--size needs a value"},
    };
    // Usage mistakes exit 2, unlike the runtime failures that exit 1, and each is reported on
    // exactly one line.
    for (const Case& c : cases) {
        Result r = run(c.line);
        EXPECT_EQ(r.code, 2) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

// A missing file is a runtime failure, code 1, not a usage mistake.
TEST(DiskCommands, MountOfAMissingFileNamesTheProblem) {
    Result r = run({"mount", "/nonexistent/x.qvc", "--password-stdin"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("container file was not found"), std::string::npos) << r.err;
}

TEST(DiskCommands, CiphersByIdOrName) {
    struct Case {
        const char* text;
        int id;
    };
    // Numeric ids 0 through 8 are accepted and 9 is not; lower-case twofish is accepted, yet the
    // bare words blowfish and gost give -1, as does an empty string.
    const Case cases[] = {{"0", 0},
                          {"8", 8},
                          {"9", -1},
                          {"AES", 1},
                          {"twofish", 7},
                          {"blowfish", -1},
                          {"Blowfish 448", 6},
                          {"gost", -1},
                          {"CAST 256 bit", 8},
                          {"", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(Cli::parseCipher(c.text), c.id) << c.text;
}

TEST(DiskCommands, LettersInTheirUsualForms) {
    // Letters are upper-cased and may carry a colon; a backslash, a digit or an empty string gives
    // 0.
    EXPECT_EQ(Cli::parseLetter("m"), 'M');
    EXPECT_EQ(Cli::parseLetter("Z:"), 'Z');
    EXPECT_EQ(Cli::parseLetter("M\\"), 0);
    EXPECT_EQ(Cli::parseLetter("1"), 0);
    EXPECT_EQ(Cli::parseLetter(""), 0);
}

TEST(ConsoleBuilder, OneLinePerStageAndTenthsWithoutATerminal) {
    std::ostringstream out;
    // false selects the plain mode for output that is not a terminal.
    auto builder = Cli::CConsoleBuilder::create(out, false);
    builder->addTask("Allocating container", [](PelkUtilities::IBuilder* b) {
        for (int p = 0; p <= 100; ++p)
            b->setProgress(p);
        return true;
    });
    builder->addTask("Formatting container", [](PelkUtilities::IBuilder*) { return false; });
    builder->addTask("Never reached", [](PelkUtilities::IBuilder*) { return true; });
    EXPECT_FALSE(builder->run(nullptr, "Creating container..."));
    // Without a terminal, progress prints only every ten percent: 0, 10, ..., 100 gives 11 lines.
    // The failing second task stops the run, so the third task's name never appears and run
    // returns false.
    std::string expected = "Creating container...\nAllocating container\n";
    for (int p = 0; p <= 100; p += 10)
        expected += "  " + std::to_string(p) + "%\n";
    expected += "Formatting container\n";
    EXPECT_EQ(out.str(), expected);
}

TEST(ConsoleBuilder, ABarOnATerminalEndsItsLine) {
    std::ostringstream out;
    auto builder = Cli::CConsoleBuilder::create(out, true);
    builder->addTask("Filling", [](PelkUtilities::IBuilder* b) {
        b->setProgress(50);
        b->setProgress(100);
        return true;
    });
    EXPECT_TRUE(builder->run(nullptr, ""));
    const std::string text = out.str();
    // On a terminal the bar is redrawn after a carriage return; 50% fills 20 of its 40 cells, and
    // the last draw is followed by a newline.
    EXPECT_NE(text.find("\r  [####################                    ] 50%"), std::string::npos);
    EXPECT_NE(text.find("] 100%"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
}

} // namespace
