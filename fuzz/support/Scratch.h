// The harnesses' private folders: every system directory points at an empty folder of our
// own (no system runs there), and a scratch folder takes the files a run writes.
#pragma once

#include <string>

namespace Fuzz {

// Made on first use and removed at exit; also points QUORLIN_* and XDG_CONFIG_HOME there.
const std::string& scratchDir();
std::string scratchFile(const std::string& name);
// Replaces the file's contents (mode 0600); false when it cannot be written.
bool writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);

} // namespace Fuzz
