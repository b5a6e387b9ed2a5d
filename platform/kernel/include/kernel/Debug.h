// Kernel debugger output. Each DbgPrint call formats into its own buffer and becomes one whole
// line of the sink (a trailing newline is dropped), never mixed with another thread's line.
// Besides printf conversions it takes %S / %ws / %ls (WCHAR* text) and %wZ (UNICODE_STRING*),
// written as UTF-8, and %Z (ANSI_STRING*). Lines longer than maxDebugLine are cut there.
#pragma once

#include "kernel/Status.h"

#include <cstddef>
#include <string>
#include <vector>

ULONG DbgPrint(const char* format, ...);
#define KdPrint(arguments) DbgPrint arguments

namespace Kernel {

constexpr size_t maxDebugLine = 4096;
// The sink keeps the newest lines up to this count.
constexpr size_t maxDebugLines = 20000;

// The sink; also written to stderr when QUORLIN_KERNEL_DEBUG=1.
std::vector<std::string> debugLines();
void clearDebugLines();

// A fault from which the system cannot go on (double completion, freeing a block twice, a
// semaphore over its limit): writes the reason and aborts, as a bug check would stop NT.
[[noreturn]] void bugCheck(const char* reason);

} // namespace Kernel
