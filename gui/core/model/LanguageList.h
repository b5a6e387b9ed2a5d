// The languages on offer: one per file directly in the program's "lang" folder, named by the
// file's whole name (extension included). "English" leads when its file is there.
#pragma once

#include <string>
#include <vector>

namespace QuorlinCore {

// Empty for a missing or empty folder. The others follow "English" in byte order of their
// names, so the menu reads the same on every file system.
std::vector<std::string> listLanguages(const std::string& folder);

// The file a language is loaded from.
std::string languageFile(const std::string& folder, const std::string& name);

} // namespace QuorlinCore
