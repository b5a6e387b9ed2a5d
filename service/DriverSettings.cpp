/*
 * Builds tDriverSettings from two sources: the service name from the General section of
 * settings.ini in a given directory, then the control and volume device names from the Options key
 * under that service's registry entry. Missing, empty or unreadable values leave the struct's
 * defaults. executableDirectory supplies a directory derived from /proc/self/exe, and the INI
 * reader is a small line scanner with case-insensitive section and key names.
 */
#include "DriverSettings.h"

#include "win32/Registry.h"

#include <cctype>
#include <climits>
#include <fstream>
#include <strings.h>
#include <unistd.h>
#include <vector>

namespace PelkService {

namespace {

constexpr size_t MaxIniValue = 1023;
constexpr DWORD MaxRegistryValue = 1024;

// "  ab \n" gives "ab", and an all-whitespace string gives "".
std::string trim(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// A REG_SZ value of at most MaxRegistryValue bytes, else `fallback`.
std::string registryString(HKEY key, const char* valueName, const std::string& fallback) {
    // The size passed is one byte less than the zeroed buffer, so the last byte stays zero and the
    // string below is terminated. A longer value fails the query and yields the fallback.
    std::vector<BYTE> data(MaxRegistryValue + 1, 0);
    DWORD size = MaxRegistryValue;
    DWORD type = REG_NONE;
    if (RegQueryValueExA(key, valueName, nullptr, &type, data.data(), &size) != ERROR_SUCCESS ||
        type != REG_SZ) {
        return fallback;
    }
    std::string text(reinterpret_cast<const char*>(data.data())); // stops at the first NUL
    return text.empty() ? fallback : text;
}

} // namespace

std::string executablePath() {
    std::vector<char> buffer(PATH_MAX + 1, 0);
    // readlink adds no terminator, so the returned length bounds the string; failure or a zero
    // length gives "".
    ssize_t length = ::readlink("/proc/self/exe", buffer.data(), PATH_MAX);
    return length > 0 ? std::string(buffer.data(), static_cast<size_t>(length)) : std::string();
}

std::string executableDirectory() {
    std::string path = executablePath();
    size_t slash = path.rfind('/');
    // "/opt/svc/bin" gives "/opt/svc". No slash, including an empty path, gives ".", and "/bin"
    // gives "".
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string readIniString(const std::string& iniPath, const std::string& section,
                          const std::string& key, const std::string& fallback) {
    std::ifstream in(iniPath);
    if (!in) {
        return fallback;
    }
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        std::string text = trim(line);
        // Only ';' starts a comment line.
        if (text.empty() || text[0] == ';') {
            continue;
        }
        if (text.front() == '[') {
            size_t close = text.find(']');
            // "[ general ]" selects section "General". A header without ']' ends the current
            // section without starting a new one.
            inSection = close != std::string::npos &&
                        strcasecmp(trim(text.substr(1, close - 1)).c_str(), section.c_str()) == 0;
            continue;
        }
        size_t equals = text.find('=');
        // The first matching key in a matching section wins, and later duplicates are never read.
        if (!inSection || equals == std::string::npos ||
            strcasecmp(trim(text.substr(0, equals)).c_str(), key.c_str()) != 0) {
            continue;
        }
        std::string value = trim(text.substr(equals + 1));
        // One pair of surrounding double quotes is dropped, so "\"a b\"" gives "a b". The result
        // is cut to 1023 characters.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        return value.substr(0, MaxIniValue);
    }
    return fallback;
}

tDriverSettings readDriverSettings(const std::string& directory) {
    tDriverSettings settings;
    std::string name =
        readIniString(directory + "/settings.ini", "General", "DriverServiceName", "");
    // An empty or missing name keeps the default service name.
    if (!name.empty()) {
        settings.serviceName = name;
    }
    // The registry path uses the service name as possibly replaced from the INI file.
    std::string keyName =
        "SYSTEM\\CurrentControlSet\\Services\\" + settings.serviceName + "\\Options";
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
        settings.controlName = registryString(key, "DeviceControlName", settings.controlName);
        settings.volumeName = registryString(key, "DeviceVolumeName", settings.volumeName);
        RegCloseKey(key);
    }
    return settings;
}

} // namespace PelkService
