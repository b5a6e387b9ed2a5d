/*
 * Formats a printf-style message into a 512-byte stack buffer, then hands the text to the kernel
 * debugger.
 */
#include "Trace.h"

#include "kernel/Kernel.h"

#include <cstdarg>
#include <cstdio>

namespace Driver {

void trace(const char* format, ...) {
    if (format == nullptr)
        return;
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    DbgPrint("%s", text);
}

} // namespace Driver
