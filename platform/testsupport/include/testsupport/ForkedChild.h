// A function run in a forked child process, for tests about processes. The child can tell the
// parent that it reached a point (notify), and the parent can wait for that, kill it, or take
// its exit code.
#pragma once

#include <functional>
#include <sys/types.h>

namespace TestSupport {

class ForkedChild final {
public:
    // `body` runs in the child with the write end of the notification pipe; its result is the
    // child's exit code.
    explicit ForkedChild(std::function<int(int notifyFd)> body);
    ~ForkedChild(); // kills a child still running
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;

    static void notify(int notifyFd);    // in the child
    bool waitNotified(int milliseconds); // in the parent
    int wait(int milliseconds = 30000);  // exit code; -signal when killed; -1000 on time-out
    void kill();
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_notify = -1;
};

} // namespace TestSupport
