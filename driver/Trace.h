// The driver's one diagnostics routine: messages go to the kernel debugger only.
#pragma once

namespace Driver {

// Formats into a buffer of its own per call, so messages from several threads never mix;
// an over-long message is cut at the buffer's end.
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace Driver
