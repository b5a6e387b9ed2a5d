/*
 * Forks a child that runs a function and exits with its result, with a one-way pipe from child to
 * parent: each notify writes one byte and each waitNotified consumes one, so they pair up. The
 * parent reaps the child through wait or kill, after which pid is -1.
 */
#include "testsupport/ForkedChild.h"

#include <chrono>
#include <csignal>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace TestSupport {

ForkedChild::ForkedChild(std::function<int(int)> body) {
    int p[2];
    if (pipe(p) != 0) {
        return;
    }
    const pid_t parent = ::getpid();
    m_pid = fork();
    if (m_pid == 0) {
        ::close(p[0]);
        // A child outliving a crashed test would hold the test's output open.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before the death signal was armed, the child has been reparented and
        // would never be killed with it, so it leaves at once with 125.
        if (::getppid() != parent) {
            _exit(125);
        }
        int code = body(p[1]);
        _exit(code);
    }
    ::close(p[1]);
    m_notify = p[0];
}

ForkedChild::~ForkedChild() {
    kill();
    if (m_notify >= 0) {
        ::close(m_notify);
    }
}

void ForkedChild::notify(int notifyFd) {
    char one = 1;
    ssize_t ignored = ::write(notifyFd, &one, 1);
    (void)ignored;
}

bool ForkedChild::waitNotified(int milliseconds) {
    struct pollfd p {
        m_notify, POLLIN, 0
    };
    char byte;
    return poll(&p, 1, milliseconds) > 0 && ::read(m_notify, &byte, 1) == 1;
}

int ForkedChild::wait(int milliseconds) {
    if (m_pid <= 0) {
        return -1000;
    }
    int status = 0;
    // Polls every 5 ms; a timed-out child keeps running until kill or the destructor.
    for (int waited = 0; waited <= milliseconds; waited += 5) {
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1000;
}

void ForkedChild::kill() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
}

} // namespace TestSupport
