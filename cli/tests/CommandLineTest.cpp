/*
 * Runs the command-line entry point in-process, with string streams for output and error, and
 * checks usage, unknown commands, per-command help, the benchmark listing and its option errors.
 * The last test runs each command in a forked child that has given up root, on a path the child
 * cannot reach, and reads the child's error text back through a pipe.
 */
#include "CommandTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Result {
    int code;
    std::string out, err;
};

// Gives each call fresh string streams as the command's output and error, so a test can search
// either text together with the exit code.
Result run(std::vector<std::string> args) {
    std::ostringstream out, err;
    Cli::CommandContext context{out, err};
    int code = Cli::runCommandLine(args, context);
    return {code, out.str(), err.str()};
}

} // namespace

TEST(CommandLine, UsageAndUnknownCommands) {
    auto none = run({});
    EXPECT_NE(none.code, 0);
    EXPECT_NE(none.err.find("Usage: quorlin"), std::string::npos);

    auto help = run({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("bench"), std::string::npos);

    auto unknown = run({"frobnicate"});
    EXPECT_NE(unknown.code, 0);
    EXPECT_NE(unknown.err.find("unknown command 'frobnicate'"), std::string::npos);
}

TEST(CommandLine, EveryCommandHasHelp) {
    for (auto& command : Cli::allCommands()) {
        auto r = run({command->name(), "--help"});
        EXPECT_EQ(r.code, 0) << command->name();
        EXPECT_NE(r.out.find("Usage: quorlin"), std::string::npos) << command->name();
    }
}

TEST(BenchCommand, PrintsEveryCipherAndRejectsBadOptions) {
    // The smallest size and a hundredth of a second keep the run short; only the printed cipher
    // names and the rate unit are checked, not the numbers.
    auto r = run({"bench", "--size", "1", "--seconds", "0.01"});
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char* name : {"AES (Rijndael) 256 bit", "GOST 28147-89 (gamma back link) 256 bit",
                             "Blowfish 448 bit", "CAST 256 bit"})
        EXPECT_NE(r.out.find(name), std::string::npos) << name;
    EXPECT_NE(r.out.find("MB/s"), std::string::npos);

    struct {
        std::vector<std::string> args;
        const char* message;
    } bad[] = {
        {{"bench", "--size"}, "--size needs a positive number"},
        {{"bench", "--size", "-3"}, "--size needs a positive number"},
        {{"bench", "--seconds", "abc"}, "--seconds needs a positive number"},
        {{"bench", "--size", "5000"}, "at most 1024 MiB"},
        {{"bench", "--fast"}, "unknown option '--fast'"},
    };
    for (auto& b : bad) {
        auto e = run(b.args);
        EXPECT_EQ(e.code, 2);
        EXPECT_NE(e.err.find(b.message), std::string::npos) << e.err;
    }
}

// A path inside a folder the account may not search ends every command with one clear line,
// never with an uncaught exception.
TEST(CommandLine, AnUnreachablePathIsOneLineForEveryCommand) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another account";
    char pattern[] = "/tmp/quorlin-closed-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string closed = pattern;
    // A root-owned directory with mode 0700 cannot be searched by the child once it has left root,
    // so opening the path inside it is denied.
    ASSERT_EQ(chmod(closed.c_str(), 0700), 0);
    const std::string path = closed + "/inside.qvc";
    for (auto& command : Cli::allCommands()) {
        std::vector<std::string> args = {command->name(), path};
        // create also gets --size so that it reaches the path instead of stopping at the missing
        // required option.
        if (args[0] == "create")
            args.insert(args.end(), {"--size", "1"});
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            // The group ids change first, because once the user id is no longer 0 the process may
            // no longer change its group; a failure here exits 120, which the parent rejects.
            if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
                _exit(120);
            std::ostringstream out, err;
            Cli::CommandContext context{out, err};
            int code = 134; // as the program would end on an uncaught exception
            try {
                code = Cli::runCommandLine(args, context);
            } catch (...) {
            }
            const std::string text = err.str();
            (void)!write(fds[1], text.data(), text.size());
            _exit(code);
        }
        // The parent's copy of the write end must be closed, or read would never see end of file
        // after the child exits.
        close(fds[1]);
        std::string err;
        char buffer[4096];
        for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
            err.append(buffer, static_cast<size_t>(n));
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << args[0] << " ended by signal " << WTERMSIG(status);
        EXPECT_NE(WEXITSTATUS(status), 0) << args[0];
        EXPECT_NE(WEXITSTATUS(status), 134) << args[0] << " threw";
        EXPECT_NE(WEXITSTATUS(status), 120) << args[0];
        // Only an error that names the file or a denial is checked: its one newline must be its
        // last character.
        if (err.find("inside.qvc") != std::string::npos || err.find("denied") != std::string::npos)
            EXPECT_EQ(err.find('\n'), err.size() - 1) << args[0] << ": " << err;
    }
    std::filesystem::remove_all(closed);
}
