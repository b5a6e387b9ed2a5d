// The log object's files and lines, and the fatal-error handlers in child processes.
#include "log/CLog.h"
#include "log/CrashHandlers.h"
#include "log/ErrorLog.h"

#include "PelkUtilities/MessageBox.h"
#include "PelkUtilities/RefPtr.h"
#include "testsupport/TempDir.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace PelkUtilities;

// Reads raw bytes so that CR LF survives. For a missing file the stream reads nothing, and the
// result is empty.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test gets its own counted CLog, seen only through ILog.
RefPtr<ILog> makeLog() {
    return RefPtr<ILog>(new CLog);
}

// open with false truncates the file and open with true appends. Each line is written with CR LF
// and is on disk before close. writeNothing and writeNothing2 write nothing. Opening in a
// directory that does not exist fails.
TEST(Log, LinesEndInCrLfAndOpenCreatesOrAppends) {
    const TestSupport::TempDir dir("quorlin-log");
    const std::string path = dir.file("a.log");
    RefPtr<ILog> log = makeLog();
    log->write("before any file %d", 1); // nothing, and no crash
    ASSERT_TRUE(log->open(path.c_str(), false));
    log->write("first %s %d", "line", 1);
    log->writeNothing("never %d", 2);
    log->writeNothing2("never %d", 3);
    log->close();
    EXPECT_EQ(readFile(path), "first line 1\r\n");

    ASSERT_TRUE(log->open(path.c_str(), true));
    log->write("second");
    log->close();
    EXPECT_EQ(readFile(path), "first line 1\r\nsecond\r\n");

    ASSERT_TRUE(log->open(path.c_str(), false));
    log->write("anew");
    EXPECT_EQ(readFile(path), "anew\r\n") << "flushed at once, before close";
    // Open closes the file before: the second open writes its own file.
    ASSERT_TRUE(log->open(dir.file("b.log").c_str(), true));
    log->write("b");
    EXPECT_EQ(readFile(dir.file("b.log")), "b\r\n");
    EXPECT_EQ(readFile(path), "anew\r\n");

    EXPECT_FALSE(log->open(dir.file("missing/dir/c.log").c_str(), true));
}

// Both logs append to one file, and each write lands at the file's current end. The lines
// therefore follow call order, and neither log overwrites the other.
TEST(Log, AppendingWritesAtTheEndEvenWhenOthersWroteMeanwhile) {
    const TestSupport::TempDir dir("quorlin-log");
    const std::string path = dir.file("shared.log");
    RefPtr<ILog> one = makeLog(), two = makeLog();
    ASSERT_TRUE(one->open(path.c_str(), true));
    ASSERT_TRUE(two->open(path.c_str(), true));
    one->write("one");
    two->write("two");
    one->write("three");
    EXPECT_EQ(readFile(path), "one\r\ntwo\r\nthree\r\n");
}

TEST(Log, ALineKeepsWithinItsBytes) {
    const TestSupport::TempDir dir("quorlin-log");
    const std::string path = dir.file("long.log");
    RefPtr<ILog> log = makeLog();
    ASSERT_TRUE(log->open(path.c_str(), false));
    const std::string exact(CLog::kLineBytes - 3, 'a'); // text + CR LF + zero = 3000
    // These 5000 bytes are cut to kLineBytes - 3 b's, followed by CR LF.
    const std::string tooLong(5000, 'b');
    log->write("%s", exact.c_str());
    log->write("%s", tooLong.c_str());
    const std::string text = readFile(path);
    EXPECT_EQ(text, exact + "\r\n" + std::string(CLog::kLineBytes - 3, 'b') + "\r\n")
        << "a text too long keeps its start rather than becoming an empty line";
}

// error writes the formatted line to the open log and shows the same text: no parent, caption
// "Error", error icon. After close it still shows the text but writes no line.
TEST(Log, ErrorWritesAndShowsTheText) {
    const TestSupport::TempDir dir("quorlin-log");
    std::vector<std::string> shown;
    auto previous = setMessageBoxResponder(
        [&](HWND parent, const std::string& text, const std::string& caption, unsigned flags) {
            EXPECT_EQ(parent, nullptr);
            EXPECT_EQ(caption, "Error");
            EXPECT_EQ(flags, unsigned(MbIconError));
            shown.push_back(text);
            return int(IdOk);
        });
    RefPtr<ILog> log = makeLog();
    ASSERT_TRUE(log->open(dir.file("e.log").c_str(), false));
    log->error("disk %c: is gone", 'Q');
    log->close();
    log->error("no file %d", 2);
    setMessageBoxResponder(previous);
    EXPECT_EQ(readFile(dir.file("e.log")), "disk Q: is gone\r\n");
    EXPECT_EQ(shown, (std::vector<std::string>{"disk Q: is gone", "no file 2"}));
}

// XDG_STATE_HOME is used only when it is set, non-empty and absolute. Otherwise the base is
// HOME/.local/state, and the file is quorlin/_errors.log under the base. appendErrorLine creates
// the missing directories and appends lines ending in CR LF.
TEST(ErrorLog, LivesInTheUserStateDirectory) {
    struct Case {
        const char* state;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/var/tmp/state", "/home/ann", "/var/tmp/state/quorlin/_errors.log"},
        {nullptr, "/home/ann", "/home/ann/.local/state/quorlin/_errors.log"},
        {"", "/home/ann", "/home/ann/.local/state/quorlin/_errors.log"},
        {"relative/state", "/home/ann", "/home/ann/.local/state/quorlin/_errors.log"},
    };
    for (const Case& c : cases) {
        TestSupport::ScopedEnvironment state("XDG_STATE_HOME", c.state);
        TestSupport::ScopedEnvironment home("HOME", c.home);
        EXPECT_EQ(errorLogPath(), c.expected);
    }
    const TestSupport::TempDir dir("quorlin-log");
    TestSupport::ScopedEnvironment state("XDG_STATE_HOME", dir.file("deep/state").c_str());
    appendErrorLine("one");
    appendErrorLine("two");
    EXPECT_EQ(readFile(dir.file("deep/state/quorlin/_errors.log")), "one\r\ntwo\r\n");
}

// Runs body in a child with the error log under dir; returns the child's wait status.
int inChild(const std::string& dir, const std::function<void()>& body) {
    // The child points the error log and the runtime directory at dir, turns off core dumps and
    // resets every fatal signal before running body. _exit ends it without running the parent's
    // exit handlers. The parent returns the raw wait status for the WIF macros.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("XDG_STATE_HOME", dir.c_str(), 1);
        ::setenv("QUORLIN_RUNTIME_DIR", dir.c_str(), 1); // no system instance here
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        // The child starts from the default dispositions whatever a sanitizer installed, so
        // the handlers chain to them.
        for (int signal : kFatalSignals)
            std::signal(signal, SIG_DFL);
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// Being volatile, it is read at run time, so the compiler can fold neither the bad address nor the
// never-taken branch below.
volatile int g_zero = 0;

// It is read on every call and never cleared, so the recursion stays in the program and only ends
// when the stack runs out.
volatile bool g_keepGoing = true;

// noinline, plus a 512-byte volatile frame read after the call returns, makes every level use real
// stack. The SIGSEGV therefore comes with no stack left, and the handler must still write its
// line.
[[gnu::noinline]] int overflowStack(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    return (g_keepGoing ? overflowStack(depth + 1) : 0) + frame[0];
}

// In each case the child installs the handlers twice and then crashes. The child must die of that
// very signal. The log must keep its earlier line and gain exactly one handler line, so the
// handler appends once and then lets the default action end the process.
TEST(CrashHandlers, AFatalSignalLeavesItsLineAndTheProcessStillDiesOfIt) {
    struct Case {
        const char* name;
        int signal;
        std::function<void()> crash;
    };
    const Case cases[] = {
        {"SIGSEGV sent", SIGSEGV, [] { ::raise(SIGSEGV); }},
        {"SIGBUS sent", SIGBUS, [] { ::raise(SIGBUS); }},
        {"SIGFPE sent", SIGFPE, [] { ::raise(SIGFPE); }},
        {"SIGILL sent", SIGILL, [] { ::raise(SIGILL); }},
        {"abort", SIGABRT, [] { std::abort(); }},
        // Just past null: the undefined-behaviour checker stops null itself with an abort.
        {"a write to an unmapped page", SIGSEGV,
         [] { *reinterpret_cast<volatile int*>(static_cast<uintptr_t>(16 + g_zero)) = 1; }},
        {"a stack overflow (alternate stack)", SIGSEGV, [] { overflowStack(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TestSupport::TempDir dir("quorlin-log");
        std::filesystem::create_directories(dir.file("quorlin"));
        std::ofstream(dir.file("quorlin/_errors.log"), std::ios::binary) << "earlier\r\n";
        const int status = inChild(dir.path(), [&] {
            installFatalSignalHandlers();
            installFatalSignalHandlers(); // a second call adds nothing
            c.crash();
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);
        EXPECT_EQ(readFile(dir.file("quorlin/_errors.log")),
                  "earlier\r\nVectoredHandler_ invoked!\r\n")
            << "appended once, never emptied";
    }
}

// volatile sig_atomic_t is the type a signal handler may write.
volatile sig_atomic_t g_previousHandlerCalls = 0;

// The handler set before installation must still run, after the error line is written.
TEST(CrashHandlers, AHandlerThatWasThereBeforeStillRuns) {
    const TestSupport::TempDir dir("quorlin-log");
    const int status = inChild(dir.path(), [] {
        std::signal(SIGFPE, [](int) {
            g_previousHandlerCalls = g_previousHandlerCalls + 1;
            ::_exit(40 + g_previousHandlerCalls);
        });
        installFatalSignalHandlers();
        ::raise(SIGFPE);
    });
    ASSERT_TRUE(WIFEXITED(status));
    // 41 is 40 plus one call, so the earlier handler ran exactly once.
    EXPECT_EQ(WEXITSTATUS(status), 41);
    EXPECT_EQ(readFile(dir.file("quorlin/_errors.log")), "VectoredHandler_ invoked!\r\n");
}

// The name is "AbortHandlerMutex_" followed by the pid in eight uppercase hex digits; for example,
// pid 4660 gives AbortHandlerMutex_00001234.
TEST(CrashHandlers, TheProcessMarkIsNamedAfterThePid) {
    char expected[40];
    std::snprintf(expected, sizeof expected, "AbortHandlerMutex_%08X", unsigned(::getpid()));
    EXPECT_STREQ(crashHandlerMutexName(), expected);
}

// While Base's constructor runs, the object's dynamic type is Base. The call through the
// non-inlined member therefore reaches the pure-virtual slot.
struct Base {
    Base() { callTooEarly(); }
    virtual ~Base() = default;
    virtual void pure() = 0;
    [[gnu::noinline]] void callTooEarly() { pure(); }
};
struct Derived final : Base {
    void pure() override {}
};
// A second implementation keeps the compiler from calling Derived's directly.
struct Another final : Base {
    void pure() override { g_zero = g_zero + 1; }
};

// Constructing Derived makes the pure call, and no handlers are installed first. The error log
// must get its line, stderr must carry the banner, and the child must end by SIGABRT.
TEST(CrashHandlers, APureVirtualCallIsLoggedAndEndsTheProcess) {
    const TestSupport::TempDir dir("quorlin-log");
    const std::string stderrPath = dir.file("stderr.txt");
    const int status = inChild(dir.path(), [&] {
        // stderr goes to a file in the child so the parent can read the banner.
        std::freopen(stderrPath.c_str(), "w", stderr);
        // g_zero is zero at run time, so Another is compiled in but never constructed.
        if (g_zero == 12345) {
            Another another;
        }
        Derived derived;
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status << " " << readFile(stderrPath);
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    EXPECT_EQ(readFile(dir.file("quorlin/_errors.log")), "!!!!! Purecall detected!\r\n");
    const std::string printed = readFile(stderrPath);
    EXPECT_NE(printed.find("*********** FATAL ERROR   :   ************\n"
                           "*********** PURECALL DETECTED ************\n"),
              std::string::npos)
        << printed;
}

} // namespace
