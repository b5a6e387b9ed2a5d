// NOT AVAILABLE YET: unmounting needs the helper service's channel. Replace this file whole.
#include "DriveOperations.h"
#include "LastError.h"

#include "drivecontrol/CorvendErrors.h"

namespace Corvend {

bool unmountDisk(char, bool) {
    return fail(PelkDrive::ErrorNotAvailable);
}

bool unmountAll(bool) {
    return fail(PelkDrive::ErrorNotAvailable);
}

} // namespace Corvend
