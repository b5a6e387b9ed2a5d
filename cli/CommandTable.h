/*
 * Declares the command list, the command-line entry point and one factory per command. allCommands
 * calls each of the 18 factories listed here once per call and returns the commands in the order
 * of the usage listing.
 */
#pragma once

#include "Command.h"

#include <memory>
#include <vector>

namespace Cli {

// Each call returns new instances owned by the caller.
std::vector<std::unique_ptr<Command>> allCommands();

// Runs the command line (argv without the program name); returns the exit code.
int runCommandLine(const std::vector<std::string>& args, CommandContext& context);

// Each factory returns a new command held by a unique_ptr, so ownership passes to the caller.
std::unique_ptr<Command> makeBenchCommand();
std::unique_ptr<Command> makeCreateCommand();
std::unique_ptr<Command> makeMountCommand();
std::unique_ptr<Command> makeUnmountCommand();
std::unique_ptr<Command> makeUnmountAllCommand();
std::unique_ptr<Command> makeListCommand();
std::unique_ptr<Command> makeInfoCommand();
std::unique_ptr<Command> makePasswdCommand();
std::unique_ptr<Command> makeSetCipherCommand();
std::unique_ptr<Command> makeSetLetterCommand();
std::unique_ptr<Command> makeBackupHeaderCommand();
std::unique_ptr<Command> makeRestoreHeaderCommand();
std::unique_ptr<Command> makeEncryptFileCommand();
std::unique_ptr<Command> makeDecryptFileCommand();
std::unique_ptr<Command> makeTextEncryptCommand();
std::unique_ptr<Command> makeTextDecryptCommand();
std::unique_ptr<Command> makePassgenCommand();
std::unique_ptr<Command> makeWipeCommand();

} // namespace Cli
