/*
 * Stores per-application settings as values under HKCU\Software\<company>\<application>\<section>.
 * SetRegistryKey and SetProfileName must both be set first, under g_lock, and until then every
 * read returns its default and every write fails. Reads go through readValue, which queries the
 * size and then the data; writes go through writeValue. Each operation opens the section key and
 * closes it again.
 */
#include "win32/Profile.h"

#include "win32/Registry.h"

#include <cstring>
#include <mutex>

namespace Win32 {

namespace {

std::mutex g_lock;
std::string g_company;
std::string g_application;

// Opens (creating) the section's key; null when no company key is set.
HKEY sectionKey(LPCSTR section, bool create) {
    // The path is built under the lock, but the registry calls run after it is released.
    std::string path;
    {
        std::lock_guard lock(g_lock);
        if (g_company.empty() || g_application.empty() || !section) {
            return nullptr;
        }
        path = "Software\\" + g_company + "\\" + g_application + "\\" + section;
    }
    HKEY key = nullptr;
    LONG result = create ? RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0,
                                           KEY_ALL_ACCESS, nullptr, &key, nullptr)
                         : RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key);
    return result == ERROR_SUCCESS ? key : nullptr;
}

// The first query asks only for the size, and the second fills data; the final resize trims to the
// size returned. The key is closed whatever the outcome.
bool readValue(LPCSTR section, LPCSTR entry, DWORD& type, std::vector<BYTE>& data) {
    HKEY key = sectionKey(section, false);
    if (!key) {
        return false;
    }
    DWORD size = 0;
    LONG result = RegQueryValueExA(key, entry, nullptr, &type, nullptr, &size);
    if (result == ERROR_SUCCESS) {
        data.resize(size);
        result = RegQueryValueExA(key, entry, nullptr, &type, data.data(), &size);
        data.resize(size);
    }
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

BOOL writeValue(LPCSTR section, LPCSTR entry, DWORD type, const BYTE* data, DWORD size) {
    HKEY key = sectionKey(section, true);
    if (!key) {
        return FALSE;
    }
    LONG result = RegSetValueExA(key, entry, 0, type, data, size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

} // namespace

void SetRegistryKey(const std::string& company) {
    std::lock_guard lock(g_lock);
    g_company = company;
}

void SetProfileName(const std::string& application) {
    std::lock_guard lock(g_lock);
    g_application = application;
}

UINT GetProfileInt(LPCSTR section, LPCSTR entry, int defaultValue) {
    DWORD type = 0;
    std::vector<BYTE> data;
    // Only a REG_DWORD of exactly 4 bytes counts; anything else yields the default.
    if (!readValue(section, entry, type, data) || type != REG_DWORD || data.size() != 4) {
        return static_cast<UINT>(defaultValue);
    }
    DWORD value;
    std::memcpy(&value, data.data(), 4);
    return value;
}

std::string GetProfileString(LPCSTR section, LPCSTR entry, LPCSTR defaultValue) {
    DWORD type = 0;
    std::vector<BYTE> data;
    // strnlen stops at the first NUL or at the data's end, so a value stored without a terminator
    // still reads back whole.
    if (!readValue(section, entry, type, data) || (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return defaultValue ? defaultValue : "";
    }
    return std::string(reinterpret_cast<const char*>(data.data()),
                       strnlen(reinterpret_cast<const char*>(data.data()), data.size()));
}

bool GetProfileBinary(LPCSTR section, LPCSTR entry, std::vector<BYTE>& data) {
    DWORD type = 0;
    data.clear();
    if (!readValue(section, entry, type, data) || type != REG_BINARY) {
        data.clear();
        return false;
    }
    return true;
}

BOOL WriteProfileInt(LPCSTR section, LPCSTR entry, int value) {
    // A negative value is stored as its 32-bit pattern, so -1 reads back from GetProfileInt as
    // 0xFFFFFFFF.
    DWORD stored = static_cast<DWORD>(value);
    return writeValue(section, entry, REG_DWORD, reinterpret_cast<const BYTE*>(&stored), 4);
}

BOOL WriteProfileString(LPCSTR section, LPCSTR entry, LPCSTR value) {
    // A null entry deletes the whole section key, and a key already missing counts as success.
    if (!entry) {
        std::string path;
        {
            std::lock_guard lock(g_lock);
            if (g_company.empty() || g_application.empty() || !section) {
                return FALSE;
            }
            path = "Software\\" + g_company + "\\" + g_application + "\\" + section;
        }
        LONG result = RegDeleteKeyA(HKEY_CURRENT_USER, path.c_str());
        return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
    }
    // A null value deletes the entry; a missing section or entry counts as success.
    if (!value) {
        HKEY key = sectionKey(section, false);
        if (!key) {
            return TRUE;
        }
        LONG result = RegDeleteValueA(key, entry);
        RegCloseKey(key);
        return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
    }
    // The stored size includes the terminating NUL.
    return writeValue(section, entry, REG_SZ, reinterpret_cast<const BYTE*>(value),
                      static_cast<DWORD>(std::strlen(value) + 1));
}

BOOL WriteProfileBinary(LPCSTR section, LPCSTR entry, const BYTE* data, UINT bytes) {
    return writeValue(section, entry, REG_BINARY, data, bytes);
}

} // namespace Win32
