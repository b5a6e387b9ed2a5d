// Receives each mounted disk during enumDrives.
#pragma once

#include "drivecontrol/IDriveInfo.h"

namespace PelkDrive {

class IEnumDrivesCallback {
public:
    virtual void onDrive(IDriveInfo* drive) = 0; // 0

protected:
    ~IEnumDrivesCallback() = default;
};

} // namespace PelkDrive
