#pragma once

#include "Command.h"

#include <memory>
#include <vector>

namespace Cli {

std::vector<std::unique_ptr<Command>> allCommands();

// Runs the command line (argv without the program name); returns the exit code.
int runCommandLine(const std::vector<std::string>& args, CommandContext& context);

std::unique_ptr<Command> makeBenchCommand();

} // namespace Cli
