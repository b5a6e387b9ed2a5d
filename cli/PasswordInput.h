// Where a command's password comes from: a file, standard input, or the terminal without
// echo. Never the command line, where other users can read it.
#pragma once

#include <iosfwd>
#include <string>

namespace Cli {

struct PasswordSource {
    std::string file; // --password-file
    bool fromStdin = false;
};

// The first line of the source, without its line end. confirm: asks twice on a terminal.
// False with error set when there is no password to be had, or one longer than a container
// takes.
bool readPassword(const PasswordSource& source, const char* prompt, bool confirm,
                  std::string& password, std::string& error);

// Why a container may not get this new password, or empty when it may: the rule every front
// end shares (not empty unless the cipher is "None"; at least 8 characters unless weak
// passwords are allowed).
std::string newPasswordProblem(const std::string& password, int cipherId, bool allowWeak);
// The user's setting "AllowWeakPasswords" of the program.
bool weakPasswordsAllowed();

} // namespace Cli
