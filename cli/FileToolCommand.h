// What encrypt-file and decrypt-file share: their options, the password, the console progress
// and the one failure line.
#pragma once

#include "Command.h"

#include "ChunkPipeline.h"
#include "FileEncryption.h"

#include <string>
#include <vector>

namespace Cli {

enum class eFileDirection { Encrypt, Decrypt };

std::string fileToolHelp(eFileDirection direction);
int runFileTool(eFileDirection direction, const std::vector<std::string>& args,
                CommandContext& context);

} // namespace Cli
