/*
 * Writes timestamped lines to one process-wide file descriptor, stderr until openLog swaps in an
 * appended file. g_logLock covers the swap and each single write() of a line, so lines do not
 * interleave.
 */
#include "Log.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace Host {

namespace {
std::mutex g_logLock;
int g_logFd = STDERR_FILENO;
} // namespace

void openLog(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    std::lock_guard lock(g_logLock);
    // A failed open keeps the current target. A previous log file is closed, but stderr is never
    // closed.
    if (fd >= 0) {
        if (g_logFd != STDERR_FILENO) {
            ::close(g_logFd);
        }
        g_logFd = fd;
    }
}

void logLine(const char* format, ...) {
    char text[1024];
    time_t now = time(nullptr);
    struct tm parts;
    gmtime_r(&now, &parts);
    size_t n = strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S ", &parts);
    va_list args;
    va_start(args, format);
    int m = vsnprintf(text + n, sizeof(text) - n - 1, format, args);
    va_end(args);
    // vsnprintf returns the untruncated length, so it is clamped to leave room for the newline. An
    // overlong line keeps 1022 bytes, and '\n' goes at index 1022.
    n = m < 0 ? n : std::min(sizeof(text) - 2, n + static_cast<size_t>(m));
    text[n++] = '\n';
    std::lock_guard lock(g_logLock);
    ssize_t ignored = ::write(g_logFd, text, n);
    (void)ignored;
}

} // namespace Host
