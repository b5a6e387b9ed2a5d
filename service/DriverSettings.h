// Where the service finds the driver: its service name (settings.ini beside the executable)
// and its device names (the driver's registry options).
#pragma once

#include <string>

namespace PelkService {

struct tDriverSettings {
    std::string serviceName = "PelkDrive";
    std::string controlName = "PelkDriveControl";
    std::string volumeName = "PelkDriveVolume"; // base name of the driver's volume devices

    std::string binaryPath() const { return "system32\\drivers\\" + serviceName + ".sys"; }
    std::string controlDevicePath() const { return "\\\\.\\" + controlName + "0"; }
};

// The directory of the running executable (no trailing slash).
std::string executableDirectory();
std::string executablePath();

// "DriverServiceName" of section "General" in `iniPath`; `fallback` when the file, the section
// or the key is missing. Section and key names ignore case.
std::string readIniString(const std::string& iniPath, const std::string& section,
                          const std::string& key, const std::string& fallback);

// Reads settings.ini from `directory`, then the device names under the driver's service key.
tDriverSettings readDriverSettings(const std::string& directory);

} // namespace PelkService
