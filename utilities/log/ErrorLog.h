// Where fatal programming errors leave their trace: "_errors.log" in the user's state
// directory, $XDG_STATE_HOME/quorlin (default ~/.local/state/quorlin).
#pragma once

#include <string>

namespace PelkUtilities {

inline constexpr const char* kPurecallLine = "!!!!! Purecall detected!";
inline constexpr const char* kFatalSignalLine = "VectoredHandler_ invoked!";

// The directory and the file, from the environment as it is now.
std::string errorLogDirectory();
std::string errorLogPath();

// Creates the directory (and its parents) if missing; false when that fails.
bool makeErrorLogDirectory();

// Appends one line through a log object (not for signal handlers).
void appendErrorLine(const char* text);

} // namespace PelkUtilities
