// The registry calls over the hive files, and the Run value's autostart entry.
#include "win32/Registry.h"

#include "Autostart.h"
#include "OpenKeys.h"

#include <cstring>
#include <strings.h>

using namespace Win32Registry;

namespace {

// HKEY values are the numbers OpenKeys issues or the predefined keys.
uintptr_t keyValue(HKEY key) {
    return reinterpret_cast<uintptr_t>(key);
}

const char* const RunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Compared without case, as registry paths are.
bool isRunKey(const OpenKey& key) {
    return key.hive == Hive::User && strcasecmp(key.path.c_str(), RunKey) == 0;
}

HKEY handOut(const OpenKey& key) {
    return reinterpret_cast<HKEY>(OpenKeys::add(key));
}

} // namespace

// The new key's path is the parent's path joined with subKey. It must exist in the hive, except
// for the current user's Run key.
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM, PHKEY result) {
    auto parent = OpenKeys::resolve(keyValue(key));
    if (!parent || !result) {
        return ERROR_INVALID_HANDLE;
    }
    OpenKey opened{parent->hive, joinPath(parent->path, subKey)};
    bool exists = false;
    DWORD error = keyExists(opened.hive, opened.path, exists);
    if (error != ERROR_SUCCESS) {
        return static_cast<LONG>(error);
    }
    // Every account has a Run key, stored or not.
    if (!exists && !isRunKey(opened)) {
        return ERROR_FILE_NOT_FOUND;
    }
    *result = handOut(opened);
    return ERROR_SUCCESS;
}

// Creates every missing key on the path. An empty path means the hive root, which is opened
// without calling the store, and disposition then reports an existing key.
LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES,
                     PHKEY result, LPDWORD disposition) {
    auto parent = OpenKeys::resolve(keyValue(key));
    if (!parent || !result) {
        return ERROR_INVALID_HANDLE;
    }
    OpenKey opened{parent->hive, joinPath(parent->path, subKey)};
    bool created = false;
    DWORD error =
        opened.path.empty() ? ERROR_SUCCESS : createKey(opened.hive, opened.path, created);
    if (error != ERROR_SUCCESS) {
        return static_cast<LONG>(error);
    }
    if (disposition) {
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
    *result = handOut(opened);
    return ERROR_SUCCESS;
}

// With no dataSize, only the type is returned. With a dataSize but no buffer, it receives the
// needed size. If the buffer is too small, it still receives the needed size, together with
// ERROR_MORE_DATA.
LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize) {
    auto opened = OpenKeys::resolve(keyValue(key));
    if (!opened) {
        return ERROR_INVALID_HANDLE;
    }
    if (data && !dataSize) {
        return ERROR_INVALID_PARAMETER;
    }
    Value value;
    // The autostart value is not read from the hive: the command line comes from Autostart and is
    // returned as REG_SZ with a terminating NUL.
    if (Autostart::isAutostartValue(opened->hive, opened->path, valueName)) {
        auto commandLine = Autostart::read();
        if (!commandLine) {
            return ERROR_FILE_NOT_FOUND;
        }
        value.type = REG_SZ;
        value.data.assign(commandLine->begin(), commandLine->end());
        value.data.push_back(0);
    } else {
        DWORD error = queryValue(opened->hive, opened->path, valueName ? valueName : "", value);
        if (error != ERROR_SUCCESS) {
            return static_cast<LONG>(error);
        }
    }
    if (type) {
        *type = value.type;
    }
    if (!dataSize) {
        return ERROR_SUCCESS;
    }
    DWORD available = *dataSize;
    *dataSize = static_cast<DWORD>(value.data.size());
    if (!data) {
        return ERROR_SUCCESS;
    }
    if (available < value.data.size()) {
        return ERROR_MORE_DATA;
    }
    if (!value.data.empty()) {
        std::memcpy(data, value.data.data(), value.data.size());
    }
    return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data,
                    DWORD dataSize) {
    auto opened = OpenKeys::resolve(keyValue(key));
    if (!opened) {
        return ERROR_INVALID_HANDLE;
    }
    // Only the four listed types are accepted, and a DWORD must be exactly 4 bytes.
    if ((!data && dataSize) || (type == REG_DWORD && dataSize != 4) ||
        (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_BINARY && type != REG_DWORD)) {
        return ERROR_INVALID_PARAMETER;
    }
    Value value;
    value.type = type;
    if (data) {
        value.data.assign(data, data + dataSize);
    }
    if (Autostart::isAutostartValue(opened->hive, opened->path, valueName)) {
        if (type != REG_SZ && type != REG_EXPAND_SZ) {
            return ERROR_INVALID_PARAMETER;
        }
        std::string commandLine(value.data.begin(), value.data.end());
        // Cuts the text at its first NUL, so the terminator is not written.
        commandLine.resize(std::strlen(commandLine.c_str()));
        return static_cast<LONG>(Autostart::write(commandLine));
    }
    // The Run key opens successfully even when it is not stored, so it is created before its first
    // value is set.
    if (isRunKey(*opened)) {
        bool created = false;
        createKey(opened->hive, opened->path, created);
    }
    return static_cast<LONG>(
        setValue(opened->hive, opened->path, valueName ? valueName : "", value));
}

LONG RegDeleteValueA(HKEY key, LPCSTR valueName) {
    auto opened = OpenKeys::resolve(keyValue(key));
    if (!opened) {
        return ERROR_INVALID_HANDLE;
    }
    // The autostart entry is removed through Autostart, not from the hive.
    if (Autostart::isAutostartValue(opened->hive, opened->path, valueName)) {
        return static_cast<LONG>(Autostart::remove());
    }
    return static_cast<LONG>(deleteValue(opened->hive, opened->path, valueName ? valueName : ""));
}

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) {
    auto parent = OpenKeys::resolve(keyValue(key));
    if (!parent) {
        return ERROR_INVALID_HANDLE;
    }
    // An empty subKey would name the parent itself, which this call does not delete.
    if (!subKey || !*subKey) {
        return ERROR_INVALID_PARAMETER;
    }
    return static_cast<LONG>(deleteKey(parent->hive, joinPath(parent->path, subKey)));
}

LONG RegCloseKey(HKEY key) {
    uintptr_t value = keyValue(key);
    // Predefined keys are never in the table, so closing them always succeeds.
    if (value == 0x80000001 || value == 0x80000002) {
        return ERROR_SUCCESS;
    }
    return OpenKeys::remove(value) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
