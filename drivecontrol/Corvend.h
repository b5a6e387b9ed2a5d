// The plain exports of the drive-control library libCorvend.so.
#pragma once

#include "drivecontrol/CorvendErrors.h"
#include "drivecontrol/IPelkDriveControl.h"

#include <cstdint>

extern "C" {
// The process-wide drive-control object; never released.
PelkDrive::IPelkDriveControl* getPelkDriveControl();
// The code of the last failure on this thread (CorvendErrors.h).
uint32_t getLastError();
// English text for a code: what went wrong and what to do. Never null.
const char* getErrorDescription(uint32_t code);
}
