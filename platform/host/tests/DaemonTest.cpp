// kernelhost as a command: one instance per runtime directory, status, stop, its log.
#include "testsupport/PrivateInstance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

using TestSupport::PrivateInstance;

namespace {

// Runs the host binary against this instance's runtime and state directories with its output
// discarded, and gives its exit code, or -1 when it did not exit normally.
int runHostCommand(const PrivateInstance& host, const std::string& command) {
    std::string line = PrivateInstance::hostBinary() + " " + command +
                       " --runtime-dir=" + host.runtimeDir() + " --state-dir=" + host.stateDir() +
                       " >/dev/null 2>&1";
    int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Exit 2 refuses the second run; status 0 and the socket still present show the first instance was
// left running.
TEST(Daemon, SecondInstanceOnTheSameRuntimeDirectoryIsRefused) {
    PrivateInstance host;
    ASSERT_TRUE(host.running());
    EXPECT_EQ(runHostCommand(host, "run"), 2);
    EXPECT_EQ(runHostCommand(host, "status"), 0);
    EXPECT_TRUE(std::filesystem::exists(host.runtimeDir() + "/kernel.sock"));
}

// Once stopped, both status and a second stop exit 3, and the socket and pid file are gone.
TEST(Daemon, StopEndsTheInstanceAndRemovesItsFiles) {
    PrivateInstance host;
    ASSERT_TRUE(host.running());
    EXPECT_EQ(runHostCommand(host, "stop"), 0);
    EXPECT_EQ(runHostCommand(host, "status"), 3);
    EXPECT_EQ(runHostCommand(host, "stop"), 3);
    EXPECT_FALSE(std::filesystem::exists(host.runtimeDir() + "/kernel.sock"));
    EXPECT_FALSE(std::filesystem::exists(host.runtimeDir() + "/kernelhost.pid"));
    EXPECT_NE(host.logText().find("ready on"), std::string::npos);
    EXPECT_NE(host.logText().find("kernelhost stopped"), std::string::npos);
}

// The fixture's instance is stopped first so that start launches a fresh daemon; a second start on
// the same directories exits 1.
TEST(Daemon, StartDetachesAndStopEndsIt) {
    PrivateInstance host;
    host.stop();
    ASSERT_EQ(runHostCommand(host, "start"), 0);
    EXPECT_EQ(runHostCommand(host, "status"), 0);
    EXPECT_EQ(runHostCommand(host, "start"), 1) << "the second daemon does not get ready";
    EXPECT_EQ(runHostCommand(host, "stop"), 0);
    EXPECT_EQ(runHostCommand(host, "status"), 3);
}

// True when the pipe's last writer is gone within a few seconds (what was written is read
// and dropped).
bool pipeEnds(int fd) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char buffer[256];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // A ready poll followed by a read of 0 bytes is end of file: no write end is still open
        // anywhere. Data read meanwhile is dropped; each poll waits up to 100 ms until the 10
        // second deadline.
        if (poll(&p, 1, 100) == 1 && read(fd, buffer, sizeof(buffer)) == 0) {
            return true;
        }
    }
    return false;
}

// A starter that reads kernelhost's output (make, a pipe into less) sees it end once start
// returns: the daemon keeps neither the starter's streams nor a descriptor it leaked.
TEST(Daemon, StartKeepsNoneOfTheStartersDescriptors) {
    PrivateInstance host;
    host.stop();
    int output[2], leaked[2];
    ASSERT_EQ(pipe(output), 0);
    ASSERT_EQ(pipe(leaked), 0);
    const std::string binary = PrivateInstance::hostBinary();
    const std::string runtime = "--runtime-dir=" + host.runtimeDir();
    const std::string state = "--state-dir=" + host.stateDir();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(output[1], STDOUT_FILENO);
        dup2(output[1], STDERR_FILENO);
        close(output[0]);
        close(output[1]);
        close(leaked[0]); // leaked[1] stays open across exec
        execl(binary.c_str(), "kernelhost", "start", runtime.c_str(), state.c_str(), nullptr);
        _exit(127);
    }
    // The parent closes its own write ends, so a write end still open afterwards can only be held
    // by the started process or what it left running.
    close(output[1]);
    close(leaked[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(pipeEnds(output[0])) << "the daemon holds the starter's output";
    EXPECT_TRUE(pipeEnds(leaked[0])) << "the daemon holds a descriptor the starter leaked";
    close(output[0]);
    close(leaked[0]);
    EXPECT_EQ(runHostCommand(host, "stop"), 0);
}

// 64 is the usage-error exit code, both for an unknown command and for an unknown option to a
// known one.
TEST(Daemon, UnknownCommandIsAUsageError) {
    PrivateInstance host;
    EXPECT_EQ(runHostCommand(host, "frobnicate"), 64);
    EXPECT_EQ(runHostCommand(host, "status --bogus"), 64);
}

} // namespace
