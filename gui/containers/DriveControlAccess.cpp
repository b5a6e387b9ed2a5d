/*
 * Picks the drive-control object for the container operations: the test override when one is set,
 * otherwise getPelkDriveControl's; error codes and texts pass straight through.
 */
#include "DriveControlAccess.h"

#include "drivecontrol/Corvend.h"

namespace PelkContainers {

namespace {
PelkDrive::IPelkDriveControl* g_override = nullptr;
}

PelkDrive::IPelkDriveControl* driveControl() {
    return g_override != nullptr ? g_override : getPelkDriveControl();
}

uint32_t driveLastError() {
    return ::getLastError();
}

const char* driveErrorDescription(uint32_t code) {
    return ::getErrorDescription(code);
}

void setDriveControlForTesting(PelkDrive::IPelkDriveControl* control) {
    g_override = control;
}

} // namespace PelkContainers
