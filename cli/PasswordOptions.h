// The password options every command that needs a password takes.
#pragma once

#include "Options.h"
#include "PasswordInput.h"

#include <set>
#include <string>

namespace Cli {

// The set is built once on first use and returned by reference; callers copy it before adding
// their own options.
inline const std::set<std::string>& passwordValueOptions() {
    static const std::set<std::string> options = {"--password-file"};
    return options;
}

// Both fields can be set when both options are given; readPasswordFrom then uses the file and
// ignores --password-stdin.
inline PasswordSource passwordSourceOf(const ParsedOptions& options) {
    PasswordSource source;
    source.file = options.value("--password-file");
    source.fromStdin = options.flags.count("--password-stdin") != 0;
    return source;
}

// This is help text for the current password only; commands that read a new password describe
// their own options.
constexpr const char* PasswordHelp =
    "  --password-file FILE  read the password from the first line of FILE\n"
    "  --password-stdin      read the password from the first line of standard input\n"
    "Without either, the password is asked for on the terminal (not shown).\n";

} // namespace Cli
