// An X server of the test's own (Xvfb on a free display), DISPLAY pointing at it while it runs.
// Without Xvfb nothing starts and why() says so, for the test to skip with one line.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace Desktop::Testing {

class PrivateXServer final {
public:
    PrivateXServer() {
        if (::access(Path, X_OK) != 0) {
            m_why = "Xvfb is not installed";
            return;
        }
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) {
            m_why = "no pipe for Xvfb";
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM); // never outlive a crashed test
            ::close(pipeFds[0]);
            const std::string fd = std::to_string(pipeFds[1]);
            ::execl(Path, "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                    "640x480x24", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        std::string number;
        char c;
        while (::read(pipeFds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(pipeFds[0]);
        if (number.empty()) {
            m_why = "Xvfb did not start";
            return;
        }
        if (const char* display = std::getenv("DISPLAY"))
            m_saved = display;
        m_hadDisplay = std::getenv("DISPLAY") != nullptr;
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
        m_running = true;
    }
    ~PrivateXServer() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_running)
            m_hadDisplay ? ::setenv("DISPLAY", m_saved.c_str(), 1) : ::unsetenv("DISPLAY");
    }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    bool running() const { return m_running; }
    const std::string& why() const { return m_why; }

private:
    static constexpr const char* Path = "/usr/bin/Xvfb";
    pid_t m_pid = -1;
    bool m_running = false;
    bool m_hadDisplay = false;
    std::string m_saved;
    std::string m_why;
};

} // namespace Desktop::Testing
