// A test program that dies (abort, a sanitizer's stop, a kill) must not leave its private system
// behind holding the program's output: ctest reads that pipe until every holder has closed it.
#include "testsupport/PrivateSystem.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Reads until every writer has closed the pipe; false when one still holds it at the deadline.
bool drainsToEnd(int fd, std::chrono::milliseconds within) {
    const auto deadline = Clock::now() + within;
    char buffer[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        struct pollfd readable {
            fd, POLLIN, 0
        };
        if (left.count() <= 0 || ::poll(&readable, 1, int(left.count())) <= 0)
            return false;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

// The host is this process's grandchild: as subreaper this process reaps it once it ends.
bool endsWithin(pid_t pid, std::chrono::milliseconds within) {
    const auto deadline = Clock::now() + within;
    while (Clock::now() < deadline) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid || ::kill(pid, 0) != 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(DeadStarter, ItsPrivateSystemLetsGoOfTheOutputAndStops) {
    if (const std::string why = TestSupport::PrivateSystem::missing(); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int output[2];
    int report[2];
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    const pid_t starter = ::fork();
    if (starter == 0) {
        // Standard streams on the pipe, as ctest runs a test program.
        ::dup2(output[1], STDOUT_FILENO);
        ::dup2(output[1], STDERR_FILENO);
        const struct rlimit noCore { 0, 0 };
        ::setrlimit(RLIMIT_CORE, &noCore);
        TestSupport::PrivateSystem system;
        if (!system.boot())
            _exit(3);
        const std::string line =
            std::to_string(system.host().pid()) + " " + system.host().root() + "\n";
        if (::write(report[1], line.data(), line.size()) != ssize_t(line.size()))
            _exit(4);
        std::abort();
    }
    ::close(output[1]);
    ::close(report[1]);
    ASSERT_GT(starter, 0);

    char text[512] = {};
    const ssize_t got = ::read(report[0], text, sizeof text - 1);
    ::close(report[0]);
    int status = 0;
    ::waitpid(starter, &status, 0);
    ASSERT_GT(got, 0) << "the private system did not boot";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);
    pid_t host = 0;
    char root[400] = {};
    ASSERT_EQ(std::sscanf(text, "%d %399s", &host, root), 2);

    EXPECT_TRUE(drainsToEnd(output[0], std::chrono::seconds(10)))
        << "something the dead test started still holds its output";
    EXPECT_TRUE(endsWithin(host, std::chrono::seconds(20))) << "its kernelhost kept running";

    ::close(output[0]);
    if (::kill(host, 0) == 0) {
        ::kill(host, SIGKILL);
        ::waitpid(host, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

} // namespace
