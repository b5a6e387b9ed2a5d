// The library's three exports; everything else in libCorvend.so stays local.
#include "CDriveControl.h"
#include "ErrorTable.h"
#include "LastError.h"

#include "drivecontrol/Corvend.h"

// Gives a symbol default visibility, so only functions marked with it are exported even when the
// build hides every other symbol.
#define CORVEND_EXPORT __attribute__((visibility("default")))

extern "C" {

CORVEND_EXPORT PelkDrive::IPelkDriveControl* getPelkDriveControl() {
    return &Corvend::CDriveControl::instance();
}

// Reads the calling thread's own code, because the last error is stored per thread.
CORVEND_EXPORT uint32_t getLastError() {
    return Corvend::lastError();
}

CORVEND_EXPORT const char* getErrorDescription(uint32_t code) {
    return Corvend::describeError(code);
}
}
