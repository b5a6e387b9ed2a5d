/*
 * Reads the driver's control and volume device base names from its service Options key, keeping
 * the default for any value that cannot be used.
 */
#include "DeviceNames.h"

#include "win32/Registry.h"

#include <vector>

namespace Corvend {

namespace {

constexpr char OptionsKey[] = "SYSTEM\\CurrentControlSet\\Services\\PelkDrive\\Options";
// The driver formats "\Device\<base>N" into 128 wide characters and refuses longer bases.
constexpr size_t MaxBaseLength = 118;

std::string nameOption(HKEY key, const char* valueName, const std::string& fallback) {
    // The one byte beyond what RegQueryValueExA is told about stays zero, so the text below always
    // ends in a NUL.
    std::vector<BYTE> data(1024 + 1, 0);
    DWORD size = static_cast<DWORD>(data.size() - 1);
    DWORD type = REG_NONE;
    if (RegQueryValueExA(key, valueName, nullptr, &type, data.data(), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return fallback;
    const std::string text(reinterpret_cast<const char*>(data.data())); // up to the first NUL
    return text.empty() || text.size() > MaxBaseLength ? fallback : text;
}

} // namespace

tDeviceNames readDeviceNames() {
    tDeviceNames names;
    HKEY key = nullptr;
    // Without the key, both defaults stand.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, OptionsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return names;
    names.controlName = nameOption(key, "DeviceControlName", names.controlName);
    names.volumeName = nameOption(key, "DeviceVolumeName", names.volumeName);
    RegCloseKey(key);
    return names;
}

} // namespace Corvend
