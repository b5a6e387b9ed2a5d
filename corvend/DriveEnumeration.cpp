// NOT AVAILABLE YET: listing disks needs the driver's control device. Replace this file whole.
#include "DriveOperations.h"
#include "LastError.h"

#include "drivecontrol/CorvendErrors.h"

namespace Corvend {

bool enumDrives(PelkDrive::IEnumDrivesCallback*) {
    return fail(PelkDrive::ErrorNotAvailable);
}

PelkDrive::IDriveInfo* getDrive(char) {
    setLastError(PelkDrive::ErrorNotAvailable);
    return nullptr;
}

} // namespace Corvend
