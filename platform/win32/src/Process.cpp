/*
 * Implements process, thread and timing calls with POSIX and Linux system calls.
 */
#include "win32/Process.h"

#include <chrono>
#include <sys/syscall.h>
#include <thread>
#include <time.h>
#include <unistd.h>

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(::getpid());
}
DWORD GetCurrentThreadId() {
    // The kernel thread id, unique across every thread in the system.
    return static_cast<DWORD>(::syscall(SYS_gettid));
}

DWORD GetTickCount() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t ms =
        static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
    // Truncation to 32 bits wraps every 2^32 ms, about 49.7 days.
    return static_cast<DWORD>(ms);
}

void Sleep(DWORD milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
