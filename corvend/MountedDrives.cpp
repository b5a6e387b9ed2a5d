/*
 * Keeps per-letter mount records in a 26-slot table guarded by a mutex, and mirrors each change
 * into a registry value named by the letter so that a later process can read it back. mountedPath
 * looks in the table first and falls back to the registry, then accepts the record only when its
 * volume and size prefix match the caller's. Registry calls happen after the lock is released.
 * Whether a letter is used comes from the GetLogicalDrives bitmask.
 */
#include "MountedDrives.h"

#include "shared/DriveLetter.h"
#include "win32/Registry.h"
#include "win32/Volumes.h"

#include <array>
#include <cstdlib>
#include <mutex>

namespace Corvend {

namespace {

constexpr const char* MountedKey = "Software\\Quorlin\\Corvend\\Mounted";

std::mutex g_lock;
// Index 0 is 'A'; an empty string means this process remembers nothing for that letter.
std::array<std::string, 26> g_paths; // "volume size path" records
char g_lastLetter = 0;

// The table slot of a letter, or null for other characters.
std::string* slot(char letter) {
    const char upper = DriveLetter::upper(letter);
    return upper == 0 ? nullptr : &g_paths[static_cast<size_t>(upper - 'A')];
}

} // namespace

bool letterInUse(char letter) {
    if (DriveLetter::upper(letter) == 0)
        return false;
    // Bit n of the mask stands for letter 'A'+n, so 'C' tests bit 2.
    return (GetLogicalDrives() >> (DriveLetter::upper(letter) - 'A')) & 1u;
}

char firstFreeLetter() {
    const DWORD used = GetLogicalDrives();
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        if (((used >> (letter - 'A')) & 1u) == 0)
            return letter;
    }
    return 0;
}

// Volume and size come first so that the path, which may contain spaces, is whatever remains; for
// example, recordOf(p, 3, 4096) gives "3 4096 p".
std::string recordOf(const std::string& path, uint32_t volume, uint64_t size) {
    return std::to_string(volume) + " " + std::to_string(size) + " " + path;
}

void storeRecord(char letter, const std::string& record) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, MountedKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    // The value is named by the letter alone, so each letter has one value.
    const char name[] = {letter, 0};
    // An empty record deletes the value instead of storing an empty string.
    if (record.empty())
        RegDeleteValueA(key, name);
    else
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(record.c_str()),
                       static_cast<DWORD>(record.size() + 1));
    RegCloseKey(key);
}

std::string loadRecord(char letter) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, MountedKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    const char name[] = {letter, 0};
    char data[2048] = {};
    // One byte is held back and the buffer starts zeroed, so a value stored without a terminator
    // still ends in zero.
    DWORD size = sizeof(data) - 1;
    DWORD type = 0;
    const bool read = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data),
                                       &size) == ERROR_SUCCESS &&
                      type == REG_SZ;
    RegCloseKey(key);
    return read ? std::string(data) : std::string();
}

void rememberMount(char letter, const std::string& containerPath, uint32_t volume, uint64_t size) {
    const std::string record = recordOf(containerPath, volume, size);
    {
        std::lock_guard<std::mutex> guard(g_lock);
        std::string* path = slot(letter);
        if (path == nullptr)
            return;
        *path = record;
        g_lastLetter = DriveLetter::upper(letter);
    }
    // The registry is written after the lock is released; a non-letter has already returned above.
    storeRecord(DriveLetter::upper(letter), record);
}

void forgetMount(char letter) {
    {
        std::lock_guard<std::mutex> guard(g_lock);
        std::string* path = slot(letter);
        if (path == nullptr)
            return;
        path->clear();
    }
    storeRecord(DriveLetter::upper(letter), "");
}

std::string mountedPath(char letter, uint32_t volume, uint64_t size) {
    std::string record;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        const std::string* path = slot(letter);
        if (path == nullptr)
            return {};
        record = *path;
    }
    // An empty slot means this process mounted nothing on that letter, so the record stored by an
    // earlier process is tried instead.
    if (record.empty())
        record = loadRecord(DriveLetter::upper(letter));
    // For example, volume 3 and size 4096 give the prefix "3 4096 "; a record for a different
    // volume or size yields an empty path.
    const std::string prefix = recordOf("", volume, size);
    if (record.compare(0, prefix.size(), prefix) != 0)
        return {};
    return record.substr(prefix.size());
}

char lastLetter() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_lastLetter;
}

std::string driveFolder(char letter) {
    const char* dir = std::getenv("QUORLIN_DRIVES_DIR");
    std::string base = dir != nullptr && *dir != '\0' ? dir : "/media/quorlin";
    // For 'c' with no variable set, this gives "/media/quorlin/C".
    return base + "/" + DriveLetter::upper(letter);
}

} // namespace Corvend
