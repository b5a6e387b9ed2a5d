// The host's log: one line per event, to a file in the state directory (stderr until opened).
// Callers never pass a password or key material.
#pragma once

#include <string>

namespace Host {

void openLog(const std::string& path);
void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace Host
