// The drive-control object that the container operations use: Corvend's, unless a test put
// a stand-in there for what cannot run without the system (mounting, formatting).
#pragma once

#include "drivecontrol/IPelkDriveControl.h"

#include <cstdint>

namespace PelkContainers {

PelkDrive::IPelkDriveControl* driveControl();
uint32_t driveLastError();
const char* driveErrorDescription(uint32_t code);

// Test support: null restores Corvend's object.
void setDriveControlForTesting(PelkDrive::IPelkDriveControl* control);

} // namespace PelkContainers
