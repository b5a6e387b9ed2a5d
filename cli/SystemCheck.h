// Shared pieces of the disk commands: the running-system check and failure lines.
#pragma once

#include "Command.h"

#include <cstdint>
#include <string>

namespace Cli {

// False (after printing how to start one) when no system instance with the driver runs.
bool requireSystem(const char* command, CommandContext& context);
// "quorlin COMMAND: what: the drive-control library's description of code[ hint]", exit code 1.
int reportFailure(const char* command, const std::string& what, uint32_t code,
                  CommandContext& context, const std::string& hint = {});
// A usage mistake: one line and exit code 2.
int reportUsage(const char* command, const std::string& what, CommandContext& context);
// Cipher id from "1" or a name ("AES", "Twofish 256 bit"); -1 when unknown.
int parseCipher(const std::string& text);
// "64.0 MB" style sizes.
std::string formatSize(uint64_t bytes);

} // namespace Cli
