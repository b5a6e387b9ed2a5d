/*
 * Ends this host once a given process has ended. A detached thread waits for the process, through
 * a pid file descriptor when the kernel provides one or by probing every 250 ms otherwise, then
 * sends SIGTERM to this host.
 */
#include "StarterWatch.h"

#include "Log.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace Host {

namespace {

bool alive(pid_t pid) {
    // EPERM means the process exists but cannot be signalled by us, so it still counts as alive.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

void waitForEnd(pid_t pid, int pidFd) {
    if (pidFd >= 0) {
        struct pollfd ended {
            pidFd, POLLIN, 0
        };
        while (::poll(&ended, 1, -1) < 0 && errno == EINTR) {
        }
        ::close(pidFd);
        return;
    }
    // Kernels without pid descriptors: ask now and then.
    while (alive(pid)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
}

} // namespace

bool stopWhenProcessEnds(pid_t pid) {
    if (pid <= 0 || !alive(pid)) {
        return false;
    }
    // pidfd_open returns -1 on kernels without it, and waitForEnd then polls instead.
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    std::thread([pid, pidFd] {
        waitForEnd(pid, pidFd);
        logLine("process %d that this host serves has ended: stopping", int(pid));
        ::kill(::getpid(), SIGTERM);
    }).detach();
    return true;
}

} // namespace Host
