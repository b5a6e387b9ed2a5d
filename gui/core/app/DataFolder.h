// Where the program finds its "lang" folder: QUORLIN_DATA_DIR when set, else the installed
// data folder beside the program (<prefix>/share/quorlin), else the program's own folder.
#pragma once

#include <string>

namespace QuorlinGui {

std::string dataFolder();
std::string programPath();

} // namespace QuorlinGui
