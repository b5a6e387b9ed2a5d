// NOT AVAILABLE YET: mounting needs the helper service's channel. Replace this file whole.
#include "DriveOperations.h"
#include "LastError.h"

#include "drivecontrol/CorvendErrors.h"

namespace Corvend {

bool mountContainer(char, uint64_t, uint32_t, const char*, const uint8_t*, uint32_t, uint64_t, bool,
                    const char*) {
    return fail(PelkDrive::ErrorNotAvailable);
}

char lastMountedLetter() {
    return 0;
}

bool driverIsRunning() {
    return fail(PelkDrive::ErrorNotAvailable);
}

} // namespace Corvend
