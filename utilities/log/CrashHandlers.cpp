#include "log/CrashHandlers.h"

#include "log/ErrorLog.h"

#include "win32/Handles.h"
#include "win32/Sync.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace PelkUtilities {

namespace {

// Everything the signal handler touches is prepared beforehand: it may only make
// async-signal-safe calls.
struct SignalState {
    char directory[1024] = {};
    char path[1100] = {};
    struct sigaction previous[sizeof kFatalSignals / sizeof kFatalSignals[0]] = {};
};
SignalState g_signalState;
std::atomic<bool> g_installed{false};
char g_mutexName[40];

void writeAll(int fd, const char* text, size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, text, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        text += written;
        length -= static_cast<size_t>(written);
    }
}

// mkdir -p with a stack buffer; mkdir is async-signal-safe.
void makeDirectories(const char* directory) {
    char part[sizeof g_signalState.directory];
    const size_t length = std::strlen(directory);
    if (length == 0 || length >= sizeof part)
        return;
    for (size_t i = 1; i <= length; ++i) {
        if (directory[i] == '/' || directory[i] == '\0') {
            std::memcpy(part, directory, i);
            part[i] = '\0';
            ::mkdir(part, 0700);
        }
    }
}

void onFatalSignal(int signal, siginfo_t* info, void*) {
    const int savedErrno = errno;
    makeDirectories(g_signalState.directory);
    const int fd = ::open(g_signalState.path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        static constexpr char line[] = "VectoredHandler_ invoked!\r\n";
        writeAll(fd, line, sizeof line - 1);
        ::fdatasync(fd);
        ::close(fd);
    }
    // Hand the signal on to whoever had it before (by default: the process dies with a core).
    // A fault comes back when the instruction runs again; a sent signal is sent once more.
    for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i) {
        if (kFatalSignals[i] == signal)
            ::sigaction(signal, &g_signalState.previous[i], nullptr);
    }
    if (info == nullptr || info->si_code <= 0)
        ::raise(signal);
    errno = savedErrno;
}

void installAlternateStack() {
    // Large enough for the handler whatever MINSIGSTKSZ is; never freed (the process keeps it).
    static constexpr size_t kSize = 64 * 1024;
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return; // the thread has one already (a sanitizer's, for instance)
    static char* memory = new char[kSize];
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kSize;
    ::sigaltstack(&stack, nullptr);
}

bool markProcess() {
    const char* name = crashHandlerMutexName();
    if (HANDLE existing = OpenMutexA(SYNCHRONIZE, FALSE, name)) {
        CloseHandle(existing);
        return false;
    }
    // Kept for the life of the process. Without a running system there is no named object:
    // the in-process flag alone then keeps the handlers from being installed twice.
    CreateMutexA(nullptr, FALSE, name);
    return true;
}

} // namespace

const char* crashHandlerMutexName() {
    std::snprintf(g_mutexName, sizeof g_mutexName, "AbortHandlerMutex_%08X",
                  static_cast<unsigned>(::getpid()));
    return g_mutexName;
}

void installFatalSignalHandlers() {
    if (g_installed.exchange(true))
        return;
    if (!markProcess())
        return;
    const std::string directory = errorLogDirectory();
    const std::string path = errorLogPath();
    std::snprintf(g_signalState.directory, sizeof g_signalState.directory, "%s", directory.c_str());
    std::snprintf(g_signalState.path, sizeof g_signalState.path, "%s", path.c_str());
    installAlternateStack();
    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i)
        ::sigaction(kFatalSignals[i], &action, &g_signalState.previous[i]);
}

} // namespace PelkUtilities

// The library's pure virtual calls land here rather than in the runtime's handler: hidden, so
// only the library's own code binds to it.
extern "C" __attribute__((visibility("hidden"))) void __cxa_pure_virtual() {
    static constexpr char banner[] = "******************************************\n"
                                     "*********** FATAL ERROR   :   ************\n"
                                     "*********** PURECALL DETECTED ************\n"
                                     "******************************************\n";
    PelkUtilities::writeAll(STDERR_FILENO, banner, sizeof banner - 1);
    PelkUtilities::appendErrorLine(PelkUtilities::kPurecallLine);
    // Then what the runtime does by default.
    static constexpr char message[] = "pure virtual method called\n";
    PelkUtilities::writeAll(STDERR_FILENO, message, sizeof message - 1);
    std::terminate();
}
