// NOT AVAILABLE YET: formatting needs the helper service's channel. Replace this file whole.
#include "DriveOperations.h"
#include "LastError.h"

#include "drivecontrol/CorvendErrors.h"

namespace Corvend {

bool formatDisk(char, const char*, const char*, PelkDrive::tFormatProgressCallback*) {
    return fail(PelkDrive::ErrorNotAvailable);
}

} // namespace Corvend
