// The driver's device names as the driver itself chooses them: the base names under its service
// key's Options, or the defaults when a value is missing, empty, not text or too long.
#pragma once

#include <cstdint>
#include <string>

namespace Corvend {

struct tDeviceNames {
    std::string controlName = "PelkDriveControl"; // base name: the device is <base>0
    std::string volumeName = "PelkDriveVolume";   // base name: volumes are <base>0..<base>7

    std::string controlDevicePath() const { return "\\\\.\\" + controlName + "0"; }
    std::string volumeDevicePath(uint32_t number) const {
        return "\\Device\\" + volumeName + std::to_string(number);
    }
};

// Read afresh on each call: an administrator may rename the devices between two mounts.
tDeviceNames readDeviceNames();

} // namespace Corvend
