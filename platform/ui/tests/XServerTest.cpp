// Hot keys and idle time against a real X server of the test's own (Xvfb).
#include "ui/HotKeys.h"
#include "ui/IdleTime.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Starts Xvfb on a free display and points DISPLAY at it for the test's duration.
class PrivateXServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access("/usr/bin/Xvfb", X_OK) != 0)
            GTEST_SKIP() << "Xvfb is not installed";
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(pipeFds[0]);
            const std::string fd = std::to_string(pipeFds[1]);
            ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp",
                    "-screen", "0", "640x480x24", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        std::string number;
        char c;
        while (::read(pipeFds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(pipeFds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        if (const char* display = std::getenv("DISPLAY"))
            m_saved = display;
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
    }
    void TearDown() override {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        m_saved.empty() ? ::unsetenv("DISPLAY") : ::setenv("DISPLAY", m_saved.c_str(), 1);
    }

    pid_t m_pid = -1;
    std::string m_saved;
};

TEST_F(PrivateXServer, HotKeysAreGrabbedOnceAcrossPrograms) {
    Desktop::HotKeys ours;
    EXPECT_TRUE(ours.registerHotKey(1, Desktop::ModControl | Desktop::ModShift, 'U'));
    EXPECT_TRUE(ours.isRegistered(1));
    EXPECT_FALSE(ours.registerHotKey(1, Desktop::ModAlt, 'D')) << "id in use";
    EXPECT_FALSE(ours.registerHotKey(2, Desktop::ModControl | Desktop::ModShift, 'U'))
        << "the same combination twice: the first keeps it";
    EXPECT_FALSE(ours.registerHotKey(3, Desktop::ModAlt, 0x5B)) << "no key for this code";

    Desktop::HotKeys otherProgram; // a connection of its own, like another program's
    EXPECT_FALSE(otherProgram.registerHotKey(1, Desktop::ModControl | Desktop::ModShift, 'U'))
        << "taken by another program";
    EXPECT_TRUE(otherProgram.registerHotKey(1, Desktop::ModControl | Desktop::ModAlt, 0x70));

    ours.unregisterHotKey(1);
    EXPECT_FALSE(ours.isRegistered(1));
    EXPECT_TRUE(otherProgram.registerHotKey(2, Desktop::ModControl | Desktop::ModShift, 'U'))
        << "free again once unregistered";
}

TEST_F(PrivateXServer, IdleTimeComesFromTheServer) {
    const std::optional<uint64_t> idle = Desktop::idleTimeIfKnown();
    ASSERT_TRUE(idle.has_value()) << "the server has the screen-saver extension";
    // The server was started a moment ago and nobody has touched it since.
    EXPECT_LT(*idle, 60u * 1000u);
}

} // namespace
