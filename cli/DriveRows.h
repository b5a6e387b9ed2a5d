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
// A disk's letter, size and traffic are its owner's business: true for a disk the caller
// mounted, and for every disk when the caller is root.
bool isCallersDisk(char letter);

} // namespace Cli
