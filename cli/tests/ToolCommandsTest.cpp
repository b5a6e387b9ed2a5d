// The tools' commands through the command line: files, text on standard input, passwords,
// wiping, and their usage mistakes.
#include "CommandTable.h"
#include "ConsoleProgress.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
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

// Runs the command line in this process, with std::cin reading input and both output streams
// captured. std::cin is given back its own buffer before in goes out of scope, so later reads
// never touch a destroyed stream.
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
    // Reads the whole file as bytes; a missing file gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const std::string& path, const std::string& bytes) {
    // Truncates, so a rewrite never leaves bytes of an older, longer content.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class ToolCommands : public ::testing::Test {
protected:
    // Every test gets two password files: pw, which seals, and wrong, which holds another
    // password.
    ToolCommands() {
        writeAll(file("pw"), "correct horse\n");
        writeAll(file("wrong"), "battery staple\n");
    }
    std::string file(const std::string& name) const { return m_tempDir.file(name); }

    // m_tempDir is declared before m_dir, so it already exists when m_dir is initialised from it;
    // swapping them would read an unbuilt member.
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
    // Exit 1 is a failure at run time, as opposed to exit 2 for a usage mistake. The destination
    // must not be left behind.
    EXPECT_EQ(1, wrong.code);
    EXPECT_NE(std::string::npos, wrong.err.find("Decryption error")) << wrong.err;
    EXPECT_FALSE(fs::exists(file("other")));

    // In place only when asked, and then the file is replaced whole.
    auto refused = run({"encrypt-file", file("back"), file("back"), "--password-file", file("pw")});
    // Without --force a destination equal to the source is a usage mistake.
    EXPECT_EQ(2, refused.code);
    EXPECT_NE(std::string::npos, refused.err.find("is SRC itself")) << refused.err;
    ASSERT_EQ(0, run({"encrypt-file", file("back"), file("back"), "--force", "--password-file",
                      file("pw")})
                     .code);
    // The in-place result must equal the earlier sealed file byte for byte, so the same input and
    // password give the same sealed bytes.
    EXPECT_EQ(readAll(file("sealed")), readAll(file("back")));
    ASSERT_EQ(0, run({"decrypt-file", file("back"), file("back"), "--force", "--password-file",
                      file("pw")})
                     .code);
    EXPECT_EQ(plain, readAll(file("back")));
}

TEST_F(ToolCommands, KeyBaseOptionMakesFilesOfAnotherSetting) {
    writeAll(file("plain"), "some text to seal");
    // 112 hex digits, the length the option demands. A file sealed with it opens only when the
    // same base is given again.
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
    // Each case pairs arguments with the expected exit code and a fragment of standard error. 2
    // marks usage mistakes and 1 failures found while running.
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
    // The refused case left the existing destination untouched, and no case created out.
    EXPECT_EQ("keep me", readAll(file("exists")));
    EXPECT_FALSE(fs::exists(file("out")));
}

TEST_F(ToolCommands, TextFromStandardInputAndBack) {
    auto sealed = run({"text-encrypt", "--password-file", file("pw")}, "Meet me\nat noon.");
    ASSERT_EQ(0, sealed.code) << sealed.err;
    // The sealed text must start at offset 0 with the header line, ended by CR LF.
    EXPECT_EQ(0u, sealed.out.find("-----BEGIN MESSAGE-----\r\n"));
    // Quote markers before and after the block must not stop decryption.
    auto opened = run({"text-decrypt", "--password-file", file("pw")}, "> " + sealed.out + "> ");
    ASSERT_EQ(0, opened.code) << opened.err;
    EXPECT_EQ("Meet me\nat noon.", opened.out);

    // A wrong password writes nothing to standard output, only the error.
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
        // Every character must come from the digits and the symbol set, as the classes ask.
        EXPECT_EQ(std::string::npos, line.find_first_not_of("0123456789~!@#$%^&*(),.;'\""));
    }
    EXPECT_EQ(5, count);
    EXPECT_EQ(9u, run({"passgen"}).out.size()); // 8 characters and the line end

    // Each bad value is a usage mistake. The cases are a zero or too-large length, an unknown or
    // empty class list, and a negative count.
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
    // A link inside a wiped folder must not reach its target.
    fs::create_symlink(file("target"), file("folder/link"));
    auto r = run({"wipe", file("folder"), file("single"), "--yes"});
    ASSERT_EQ(0, r.code) << r.err;
    // Three files: folder/a, folder/sub/b and single. The link is not counted, and its target
    // keeps its content.
    EXPECT_NE(std::string::npos, r.out.find("Wiped 3 file(s)")) << r.out;
    EXPECT_FALSE(fs::exists(file("folder")));
    EXPECT_FALSE(fs::exists(file("single")));
    EXPECT_EQ("outside", readAll(file("target")));

    fs::create_symlink(file("target"), file("link"));
    auto link = run({"wipe", file("link"), "--yes"});
    // A link named directly is refused, and the command then fails as a whole with exit 1.
    EXPECT_EQ(1, link.code);
    EXPECT_NE(std::string::npos, link.err.find("symbolic link")) << link.err;
    EXPECT_NE(std::string::npos, link.err.find("Some files could not be wiped"));
    EXPECT_EQ("outside", readAll(file("target")));

    EXPECT_EQ(1, run({"wipe", file("nothing"), "--yes"}).code);
    // A missing path fails at run time (1), while no path at all is a usage mistake (2).
    EXPECT_EQ(2, run({"wipe", "--yes"}).code);
}

// Destinations that exist in some form need --force; streams do not, and folders and other
// special files are refused whatever the options.
TEST_F(ToolCommands, DestinationKinds) {
    writeAll(file("plain"), "some text to seal");
    ASSERT_EQ(0,
              run({"encrypt-file", file("plain"), file("sealed"), "--password-file", file("pw")})
                  .code);
    // The link points at a name that does not exist. It must stay a link, and its target must
    // never be created by writing through it.
    fs::create_symlink(file("nowhere"), file("dangling"));
    fs::create_directory(file("folder"));
    struct {
        std::string destination;
        bool force;
        int code;
        const char* message;
    } cases[] = {
        {file("dangling"), false, 2, "add --force"},
        {file("folder"), true, 1, "is a folder"},
        {"/dev/null", false, 0, ""},
    };
    for (const char* command : {"encrypt-file", "decrypt-file"}) {
        // Each command gets a source it can read: plain for sealing, the sealed file for opening.
        const std::string source = std::string(command) == "encrypt-file" ? "plain" : "sealed";
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(command) + " " + c.destination);
            std::vector<std::string> args{command, file(source), c.destination, "--password-file",
                                          file("pw")};
            if (c.force)
                args.push_back("--force");
            const Result r = run(args);
            EXPECT_EQ(c.code, r.code) << r.err;
            EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
        }
        // Checked after both commands: neither wrote through the link or replaced it, nor changed
        // /dev/null.
        EXPECT_FALSE(fs::exists(file("nowhere")));
        EXPECT_TRUE(fs::is_symlink(file("dangling")));
        EXPECT_TRUE(fs::is_character_file("/dev/null"));
    }
    // Backing up a header asks before it replaces a link, and refuses a folder.
    const Result folder = run({"backup-header", file("sealed"), file("folder"), "--yes"});
    EXPECT_EQ(1, folder.code);
    EXPECT_NE(std::string::npos, folder.err.find("is a folder")) << folder.err;
}

// Nothing but the result on standard output, and no progress where no one watches.
TEST_F(ToolCommands, NoProgressWithoutATerminal) {
    // 3 MiB, large enough that progress could be shown. With string streams for output nothing may
    // appear there.
    writeAll(file("plain"), std::string(3 << 20, 'p'));
    const Result r =
        run({"encrypt-file", file("plain"), file("sealed"), "--password-file", file("pw")});
    ASSERT_EQ(0, r.code) << r.err;
    EXPECT_EQ("", r.out);
    EXPECT_EQ("", r.err);
}

TEST_F(ToolCommands, WipeThroughLinksAndUnlistedFiles) {
    fs::create_directories(m_dir / "target");
    writeAll(file("target/data"), "keep");
    fs::create_directory_symlink(file("target"), file("dirlink"));
    // The trailing slash would lead into the linked folder. The refusal must name the link, and
    // the target's data must stay as it was.
    const Result link = run({"wipe", file("dirlink") + "/", "--yes"});
    EXPECT_EQ(1, link.code);
    EXPECT_NE(std::string::npos, link.err.find(file("dirlink"))) << link.err;
    EXPECT_EQ("keep", readAll(file("target/data")));

    fs::create_hard_link(file("target/data"), file("second-name"));
    // A file with a second name is still wiped, with a warning on standard error. The other name
    // shares its content, which therefore changes too.
    const Result linked = run({"wipe", file("second-name"), "--yes"});
    EXPECT_EQ(0, linked.code) << linked.err;
    EXPECT_NE(std::string::npos, linked.err.find("hard links")) << linked.err;
    EXPECT_NE("keep", readAll(file("target/data")));
}

// The program itself: standard output as the destination, and a signal part way through
// leaves no partial file behind.
class ToolProcess : public ToolCommands {
protected:
    // Runs quorlin with stdout into a pipe read to the end; returns the exit status.
    int runProgram(const std::vector<std::string>& args, std::string& out) {
        int pipeFds[2];
        // Standard output of the child goes into the pipe, and stderr stays shared with the test.
        EXPECT_EQ(0, ::pipe(pipeFds));
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(pipeFds[1], STDOUT_FILENO);
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
            // argv[0] is the program path, followed by args and the terminating null.
            std::vector<char*> argv{const_cast<char*>(QUORLIN_CLI_PATH)};
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(QUORLIN_CLI_PATH, argv.data());
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        char buffer[65536];
        // The pipe is read to its end before waitpid, so a child writing more than the pipe holds
        // never blocks forever.
        for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
            out.append(buffer, static_cast<size_t>(got));
        ::close(pipeFds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child killed by a signal gives 128 plus the signal number, so it is never mistaken for
        // a normal exit.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    bool temporaryLeft() const {
        // Any name in the test folder containing ".quorlin-" counts as a leftover temporary file.
        for (const auto& entry : fs::directory_iterator(m_dir))
            if (entry.path().filename().string().find(".quorlin-") != std::string::npos)
                return true;
        return false;
    }
};

TEST_F(ToolProcess, DashIsStandardOutput) {
    const std::string plain = "through a pipe\n" + std::string(100000, 'z');
    writeAll(file("plain"), plain);
    ASSERT_EQ(0,
              run({"encrypt-file", file("plain"), file("sealed"), "--password-file", file("pw")})
                  .code);
    std::string out;
    EXPECT_EQ(0, runProgram({"decrypt-file", file("sealed"), "-", "--password-file", file("pw")},
                            out));
    EXPECT_EQ(plain, out);
    // "-" must mean standard output. No file of that name may appear in the test folder or in the
    // current folder.
    EXPECT_FALSE(fs::exists(file("-")));
    EXPECT_FALSE(fs::exists("-"));
}

TEST_F(ToolProcess, EveryTerminatingSignalRemovesThePartialOutput) {
    {
        std::ifstream random("/dev/urandom", std::ios::binary);
        // 48 MiB of random bytes, so sealing with one thread is still running when the signal
        // arrives.
        std::string noise(48 << 20, '\0');
        random.read(noise.data(), static_cast<std::streamsize>(noise.size()));
        writeAll(file("plain"), noise);
    }
    for (const int signal : {SIGHUP, SIGPIPE, SIGQUIT, SIGTERM, SIGINT, SIGUSR1}) {
        SCOPED_TRACE(signal);
        const pid_t child = ::fork();
        if (child == 0) {
            // The child's error messages go to /dev/null to keep the test output readable.
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDERR_FILENO);
            ::execl(QUORLIN_CLI_PATH, "quorlin", "encrypt-file", file("plain").c_str(),
                    file("sealed").c_str(), "--threads", "1", "--password-file",
                    file("pw").c_str(), "--force", nullptr);
            ::_exit(127);
        }
        // Stopped as soon as its temporary file appears, so the signal meets it part way.
        bool seen = false;
        // Polls up to 20000 times, 500 µs apart, about 10 s, for the temporary file to appear.
        for (int i = 0; i < 20000 && !seen; ++i) {
            seen = temporaryLeft();
            if (!seen)
                ::usleep(500);
        }
        ::kill(child, SIGSTOP);
        ::kill(child, signal);
        ::kill(child, SIGCONT);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(seen);
        // The signal must be caught, so the child exits with a status rather than dying. After
        // that, no temporary file or destination may remain.
        EXPECT_TRUE(WIFEXITED(status)) << "died of signal " << WTERMSIG(status);
        EXPECT_NE(0, WEXITSTATUS(status));
        EXPECT_FALSE(temporaryLeft());
        EXPECT_FALSE(fs::exists(file("sealed")));
    }
}

TEST(InterruptCatcher, CtrlCBecomesACancelWhileItLives) {
    {
        Cli::CInterruptCatcher catcher;
        // The flag starts clear when a catcher is created.
        EXPECT_FALSE(Cli::CInterruptCatcher::interrupted());
        std::raise(SIGINT);
        EXPECT_TRUE(Cli::CInterruptCatcher::interrupted());
        std::ostringstream out;
        // A progress object made while the flag is set reports itself cancelled.
        Cli::CConsoleProgress progress(out, false);
        EXPECT_TRUE(progress.isCancelled());
    }
    struct sigaction now {};
    ::sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(SIG_DFL, now.sa_handler);
}

} // namespace
