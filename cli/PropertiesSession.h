// Shared steps of quorlin's passwd, set-cipher, set-letter and restore-header: the current
// password, the warning question (or --yes), and saving with a progress bar.
#pragma once

#include "Command.h"
#include "Options.h"

#include "ContainerProperties.h"

#include <set>
#include <string>

namespace Cli {

// The options every one of these commands takes besides its own.
std::set<std::string> propertiesValueOptions();
std::set<std::string> propertiesFlagOptions();
constexpr const char* PropertiesHelp =
    "  --keyfile FILE        the keyfile used with the current password\n"
    "  --password-file FILE  read the current password from the first line of FILE\n"
    "  --password-stdin      read the current password from standard input\n";

// The effective password (typed password with the keyfile), or false after printing why.
bool readEffectivePassword(const char* command, const ParsedOptions& options, const char* prompt,
                           std::string& password, CommandContext& context);

// Opens the container's key slot with the current password; prints the failure.
bool openProperties(const char* command, const std::string& file, const ParsedOptions& options,
                    PelkContainers::CContainerProperties& properties, CommandContext& context);

// A Yes/No question: --yes answers it; otherwise asked on a terminal. False: do not go on.
bool confirm(const char* command, const std::string& question, const ParsedOptions& options,
             CommandContext& context);

// Saves the properties (with a progress bar for a cipher change) and prints the outcome.
int saveProperties(const char* command, PelkContainers::CContainerProperties& properties,
                   const ParsedOptions& options, CommandContext& context);

// Prints a cipher change's progress on the console.
bool runWithProgress(CommandContext& context, const char* title,
                     const std::function<bool(PelkContainers::IRecodeObserver&)>& work);

} // namespace Cli
