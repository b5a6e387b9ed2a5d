// The command line of QuorlinSrv: install or remove the service, or run as it.
#pragma once

#include <string>

namespace PelkService {

bool installService(const std::string& binaryPath);
bool removeService();
// Prints what the argument asks for; the exit code is 0 in every case.
int runCommandLine(int argc, char** argv);

} // namespace PelkService
