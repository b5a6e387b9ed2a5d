// NOT AVAILABLE YET: re-encryption needs the driver's control device. Replace this file whole.
#include "DriveOperations.h"
#include "LastError.h"

#include "drivecontrol/CorvendErrors.h"

namespace Corvend {

bool beginRecode(uint32_t, uint32_t, const char*, const char*, const uint8_t*, const uint8_t*) {
    return fail(PelkDrive::ErrorNotAvailable);
}

void endRecode() {}

bool recodeBuffer(void*, uint32_t, uint64_t) {
    return fail(PelkDrive::ErrorNotAvailable);
}

} // namespace Corvend
