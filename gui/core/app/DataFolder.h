// Where the program finds its "lang" folder: QUORLIN_DATA_DIR when set, else the data folder
// of the install prefix for the installed program, else a data folder beside the program
// (<dir>/share/quorlin for <dir>/bin/Quorlin), else the program's own folder.
#pragma once

#include <string>

namespace QuorlinGui {

std::string dataFolder();
std::string programPath();

} // namespace QuorlinGui
