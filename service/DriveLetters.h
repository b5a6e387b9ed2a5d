// Drive letters of volumes: given through the mount manager, a mount point and a DOS device,
// and removed again.
#pragma once

#include "DriverVolumes.h"
#include "win32/Types.h"

#include <cstdint>
#include <string>

namespace PelkService {

// "\\.\MountPointManager" can be opened.
bool mountManagerPresent();

// Removes the DOS device "X:" and the mount point "X:\"; true if either went.
bool removeDriveLetter(uint8_t letter);

// Gives the driver's volume with `letter` that letter: announces `targetPath` to the mount
// manager when asked, takes a letter the system gave the volume away, and makes the mount point
// and the DOS device. Refuses a letter at which another volume is mounted.
bool giveDriveLetter(HANDLE control, const std::string& targetPath, uint8_t letter, bool announce);

} // namespace PelkService
