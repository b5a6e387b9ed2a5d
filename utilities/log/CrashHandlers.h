// Fatal-error handlers. A pure virtual call in the library's own code is caught by the library's
// own __cxa_pure_virtual (hidden, so it covers the library only); installCrashHandler adds
// process-wide handlers for fatal signals. Both append a line to the error log and then let the
// process end as it would have.
#pragma once

#include <csignal>

namespace PelkUtilities {

// Signals caught by installFatalSignalHandlers.
inline constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Once per process: later calls do nothing. The process-wide mark is the named mutex
// "AbortHandlerMutex_<pid in 8 upper-case hex digits>" where a system runs; an in-process flag
// covers the case without one.
void installFatalSignalHandlers();

// The mark's name for this process.
const char* crashHandlerMutexName();

} // namespace PelkUtilities
