// The tools' commands through the command line: files, text on standard input, passwords,
// wiping, and their usage mistakes.
#include "CommandTable.h"
#include "ConsoleProgress.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace fs = std::filesystem;

namespace {

struct Result {
    int code;
    std::string out, err;
};

Result run(std::vector<std::string> args, const std::string& input = {}) {
    std::istringstream in(input);
    std::streambuf* saved = std::cin.rdbuf(in.rdbuf());
    std::ostringstream out, err;
    Cli::CommandContext context{out, err};
    const int code = Cli::runCommandLine(args, context);
    std::cin.rdbuf(saved);
    return {code, out.str(), err.str()};
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class ToolCommands : public ::testing::Test {
protected:
    ToolCommands() {
        writeAll(file("pw"), "correct horse\n");
        writeAll(file("wrong"), "battery staple\n");
    }
    std::string file(const std::string& name) const { return m_tempDir.file(name); }

    TestSupport::TempDir m_tempDir{"toolcli"};
    fs::path m_dir = m_tempDir.path();
};

TEST_F(ToolCommands, EncryptAndDecryptFiles) {
    std::string plain;
    for (long long i = 0; i < 300000; ++i)
        plain += std::to_string(i * 7919 % 1000003) + (i % 17 ? " " : "\n");
    writeAll(file("plain"), plain);
    auto sealed =
        run({"encrypt-file", file("plain"), file("sealed"), "--password-file", file("pw")});
    ASSERT_EQ(0, sealed.code) << sealed.err;
    EXPECT_LT(fs::file_size(file("sealed")), plain.size());
    auto opened = run({"decrypt-file", file("sealed"), file("back"), "--password-file", file("pw"),
                       "--threads", "1"});
    ASSERT_EQ(0, opened.code) << opened.err;
    EXPECT_EQ(plain, readAll(file("back")));

    auto wrong =
        run({"decrypt-file", file("sealed"), file("other"), "--password-file", file("wrong")});
    EXPECT_EQ(1, wrong.code);
    EXPECT_NE(std::string::npos, wrong.err.find("Decryption error")) << wrong.err;
    EXPECT_FALSE(fs::exists(file("other")));

    // In place only when asked, and then the file is replaced whole.
    auto refused = run({"encrypt-file", file("back"), file("back"), "--password-file", file("pw")});
    EXPECT_EQ(2, refused.code);
    EXPECT_NE(std::string::npos, refused.err.find("is SRC itself")) << refused.err;
    ASSERT_EQ(0, run({"encrypt-file", file("back"), file("back"), "--force", "--password-file",
                      file("pw")})
                     .code);
    EXPECT_EQ(readAll(file("sealed")), readAll(file("back")));
    ASSERT_EQ(0, run({"decrypt-file", file("back"), file("back"), "--force", "--password-file",
                      file("pw")})
                     .code);
    EXPECT_EQ(plain, readAll(file("back")));
}

TEST_F(ToolCommands, KeyBaseOptionMakesFilesOfAnotherSetting) {
    writeAll(file("plain"), "some text to seal");
    const std::string base(112, 'a');
    ASSERT_EQ(0, run({"encrypt-file", file("plain"), file("sealed"), "--key-base", base,
                      "--password-file", file("pw")})
                     .code);
    EXPECT_EQ(
        1, run({"decrypt-file", file("sealed"), file("back"), "--password-file", file("pw")}).code);
    ASSERT_EQ(0, run({"decrypt-file", file("sealed"), file("back"), "--key-base", base,
                      "--password-file", file("pw")})
                     .code);
    EXPECT_EQ("some text to seal", readAll(file("back")));
}

TEST_F(ToolCommands, FileCommandMistakes) {
    writeAll(file("plain"), "x");
    writeAll(file("exists"), "keep me");
    struct {
        std::vector<std::string> args;
        int code;
        const char* message;
    } cases[] = {
        {{"encrypt-file", file("plain")}, 2, "missing argument"},
        {{"encrypt-file", file("nothing"), file("out"), "--password-file", file("pw")},
         1,
         "is not a readable file"},
        {{"encrypt-file", file("plain"), file("exists"), "--password-file", file("pw")},
         2,
         "add --force"},
        {{"encrypt-file", file("plain"), file("out"), "--threads", "0"}, 2, "--threads"},
        {{"decrypt-file", file("plain"), file("out"), "--key-base", "abc"}, 2, "112 hex digits"},
        {{"decrypt-file", file("plain"), file("out"), "--password-file", file("pw")},
         1,
         "File is corrupted"},
    };
    for (const auto& c : cases) {
        auto r = run(c.args);
        EXPECT_EQ(c.code, r.code) << c.args[0] << " " << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    }
    EXPECT_EQ("keep me", readAll(file("exists")));
    EXPECT_FALSE(fs::exists(file("out")));
}

TEST_F(ToolCommands, TextFromStandardInputAndBack) {
    auto sealed = run({"text-encrypt", "--password-file", file("pw")}, "Meet me\nat noon.");
    ASSERT_EQ(0, sealed.code) << sealed.err;
    EXPECT_EQ(0u, sealed.out.find("-----BEGIN MESSAGE-----\r\n"));
    auto opened = run({"text-decrypt", "--password-file", file("pw")}, "> " + sealed.out + "> ");
    ASSERT_EQ(0, opened.code) << opened.err;
    EXPECT_EQ("Meet me\nat noon.", opened.out);

    auto wrong = run({"text-decrypt", "--password-file", file("wrong")}, sealed.out);
    EXPECT_EQ(1, wrong.code);
    EXPECT_TRUE(wrong.out.empty());
    EXPECT_NE(std::string::npos, wrong.err.find("wrong password"));

    // Standard input carries the text, so it cannot carry the password too.
    EXPECT_EQ(2, run({"text-encrypt", "--password-stdin"}, "x").code);
}

TEST_F(ToolCommands, Passwords) {
    auto r = run({"passgen", "--length", "12", "--count", "5", "--classes", "numbers,symbols"});
    ASSERT_EQ(0, r.code) << r.err;
    std::istringstream lines(r.out);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        EXPECT_EQ(12u, line.size());
        EXPECT_EQ(std::string::npos, line.find_first_not_of("0123456789~!@#$%^&*(),.;'\""));
    }
    EXPECT_EQ(5, count);
    EXPECT_EQ(9u, run({"passgen"}).out.size()); // 8 characters and the line end

    for (std::vector<std::string> bad : {std::vector<std::string>{"passgen", "--length", "0"},
                                         {"passgen", "--length", "5000"},
                                         {"passgen", "--classes", "emoji"},
                                         {"passgen", "--classes", ","},
                                         {"passgen", "--count", "-1"}})
        EXPECT_EQ(2, run(bad).code) << bad.back();
}

TEST_F(ToolCommands, WipeFilesAndFolders) {
    fs::create_directories(m_dir / "folder/sub");
    writeAll(file("folder/a"), std::string(3000, 'a'));
    writeAll(file("folder/sub/b"), std::string(100, 'b'));
    writeAll(file("single"), "single");
    writeAll(file("target"), "outside");
    fs::create_symlink(file("target"), file("folder/link"));
    auto r = run({"wipe", file("folder"), file("single"), "--yes"});
    ASSERT_EQ(0, r.code) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("Wiped 3 file(s)")) << r.out;
    EXPECT_FALSE(fs::exists(file("folder")));
    EXPECT_FALSE(fs::exists(file("single")));
    EXPECT_EQ("outside", readAll(file("target")));

    fs::create_symlink(file("target"), file("link"));
    auto link = run({"wipe", file("link"), "--yes"});
    EXPECT_EQ(1, link.code);
    EXPECT_NE(std::string::npos, link.err.find("symbolic link")) << link.err;
    EXPECT_NE(std::string::npos, link.err.find("Some files could not be wiped"));
    EXPECT_EQ("outside", readAll(file("target")));

    EXPECT_EQ(1, run({"wipe", file("nothing"), "--yes"}).code);
    EXPECT_EQ(2, run({"wipe", "--yes"}).code);
}

TEST(InterruptCatcher, CtrlCBecomesACancelWhileItLives) {
    {
        Cli::CInterruptCatcher catcher;
        EXPECT_FALSE(Cli::CInterruptCatcher::interrupted());
        std::raise(SIGINT);
        EXPECT_TRUE(Cli::CInterruptCatcher::interrupted());
        std::ostringstream out;
        Cli::CConsoleProgress progress(out, false);
        EXPECT_TRUE(progress.isCancelled());
    }
    struct sigaction now {};
    ::sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(SIG_DFL, now.sa_handler);
}

} // namespace
