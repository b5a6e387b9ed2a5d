// The operations that reach the driver and the helper service. Each group lives in its own
// file so that it can be replaced whole; until the service channel exists they fail with
// ErrorNotAvailable.
#pragma once

#include "drivecontrol/IDriveInfo.h"
#include "drivecontrol/IEnumDrivesCallback.h"
#include "drivecontrol/tFormatProgressCallback.h"

#include <cstdint>

namespace Corvend {

// MountOperations.cpp
bool mountContainer(char letter, uint64_t dataSize, uint32_t cipherId, const char* password,
                    const uint8_t* storedKey, uint32_t location, uint64_t dataOffset, bool readOnly,
                    const char* path);
char lastMountedLetter();
bool driverIsRunning();

// UnmountOperations.cpp
bool unmountDisk(char letter, bool force);
bool unmountAll(bool force);

// FormatOperation.cpp
// quick: the file system's structures only, no zero pass over the volume first.
bool formatDisk(char letter, const char* fileSystem, const char* label,
                PelkDrive::tFormatProgressCallback* callback, bool quick);

// DriveEnumeration.cpp
bool enumDrives(PelkDrive::IEnumDrivesCallback* callback);
PelkDrive::IDriveInfo* getDrive(char letter);

// RecodeOperations.cpp
bool beginRecode(uint32_t oldCipherId, uint32_t newCipherId, const char* oldPassword,
                 const char* newPassword, const uint8_t* oldKey, const uint8_t* newKey);
void endRecode();
bool recodeBuffer(void* buffer, uint32_t length, uint64_t position);

} // namespace Corvend
