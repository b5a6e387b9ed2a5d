// What text-encrypt and text-decrypt share: standard input to standard output, the password
// from a file or the terminal (standard input carries the text).
#pragma once

#include "Command.h"

#include <string>
#include <vector>

namespace Cli {

enum class eTextDirection { Encrypt, Decrypt };

std::string textToolHelp(eTextDirection direction);
int runTextTool(eTextDirection direction, const std::vector<std::string>& args,
                CommandContext& context, std::istream& in);

} // namespace Cli
