// DbgPrint: every call is formatted into its own buffer and becomes one line of the sink.
#include "kernel/Debug.h"
#include "DebugFormat.h"
#include "Internal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <unistd.h>

namespace Kernel {
namespace {

// One lock covers both the stored lines and the stderr mirror, so mirrored lines come out in the
// same order as they are stored.
struct Sink {
    std::mutex lock;
    std::deque<std::string> lines;
    bool toStderr = false;
};

Sink& sink() {
    // The Sink is built on first use and never destroyed, so debug output during process exit
    // still finds it.
    static Sink* instance = [] {
        auto* s = new Sink; // lives for the whole process
        const char* flag = std::getenv("QUORLIN_KERNEL_DEBUG");
        // The variable is read once. Only the exact value "1" mirrors lines to stderr.
        s->toStderr = flag != nullptr && std::strcmp(flag, "1") == 0;
        return s;
    }();
    return *instance;
}

} // namespace

void appendDebugLine(std::string line) {
    Sink& s = sink();
    std::lock_guard guard(s.lock);
    if (s.toStderr) {
        std::string text = line + "\n";
        ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
        static_cast<void>(ignored);
    }
    s.lines.push_back(std::move(line));
    // Only the newest maxDebugLines lines are kept; the oldest ones are dropped first.
    while (s.lines.size() > maxDebugLines)
        s.lines.pop_front();
}

std::vector<std::string> debugLines() {
    Sink& s = sink();
    std::lock_guard guard(s.lock);
    // Returns a copy, so callers read the lines without holding the lock.
    return {s.lines.begin(), s.lines.end()};
}

void clearDebugLines() {
    Sink& s = sink();
    std::lock_guard guard(s.lock);
    s.lines.clear();
}

// Writes straight to stderr rather than through the sink, so the reason shows even when mirroring
// is off, then aborts the process.
void bugCheck(const char* reason) {
    const std::string text = std::string("*** kernel bug check: ") + reason + "\n";
    ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
    static_cast<void>(ignored);
    std::abort();
}

} // namespace Kernel

ULONG DbgPrint(const char* format, ...) {
    if (format == nullptr)
        return STATUS_SUCCESS;
    va_list args;
    va_start(args, format);
    std::string line = Kernel::formatDebugText(format, args);
    va_end(args);
    // Each call already becomes its own line, so one trailing newline is dropped; "text\n\n" keeps
    // a single newline.
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    Kernel::appendDebugLine(std::move(line));
    return STATUS_SUCCESS;
}
