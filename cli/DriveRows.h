// The mounted-disk columns that list and info print.
#pragma once

#include "drivecontrol/IDriveInfo.h"

#include <iosfwd>
#include <string>

namespace Cli {

std::string cipherName(uint32_t id);
std::string locationName(PelkDrive::IDriveInfo& drive);
void printDriveHeader(std::ostream& out);
void printDriveRow(std::ostream& out, PelkDrive::IDriveInfo& drive);

} // namespace Cli
