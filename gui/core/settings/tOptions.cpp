/*
 * Implements the settings object. load() and save() move the flags, idle period, language, hot
 * keys and both path lists between the members and the profile sections, and handle the start-up
 * run value in the registry. load, save and each list method end with applyProtection(), which
 * rebuilds protectedPaths and hands it to the CContainerProtection that copies share. Hot key
 * records are shared pointers, so a change to a record through one copy is seen by all copies.
 */
#include "settings/tOptions.h"

#include "settings/PathListValue.h"
#include "win32/Profile.h"
#include "win32/Registry.h"

#include <algorithm>
#include <climits>
#include <unistd.h>

namespace QuorlinCore {

namespace {

struct tFlag {
    const char* name;
    bool tOptions::*member;
    bool offWhenAbsent = false; // else an absent value keeps what the object holds
};

// The order in which save writes them.
constexpr tFlag Flags[] = {
    {"MinimizeOnClose", &tOptions::minimizeOnClose},
    {"AutoAddFavorite", &tOptions::autoAddFavorite},
    {"ProtectContainers", &tOptions::protectContainers},
    {"AllowSecretKeyFiles", &tOptions::allowSecretKeyFiles},
    {"AllowWeakPasswords", &tOptions::allowWeakPasswords},
    {"AutoUnmount", &tOptions::autoUnmount},
    {"ScanFlashDrive", &tOptions::scanFlashDrive},
    {"UnmountOnLock", &tOptions::unmountOnLock, true},
    {"UnmountOnSleep", &tOptions::unmountOnSleep, true},
};

std::string thisProgram() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink writes no terminator, so the string is built from the returned length; on failure
    // the bare name "Quorlin" is used.
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : "Quorlin";
}

// The desktop reads the entry's command line with its quoting rules: a path with a blank or
// a quote in it must be quoted to stay one argument.
std::string quotedProgram(const std::string& path) {
    if (path.find_first_of(" \t\"'\\$`") == std::string::npos)
        return path;
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

std::vector<std::string> readPathList(const char* name) {
    std::vector<BYTE> value;
    // An absent value gives an empty list; it does not keep what the member held.
    if (!Win32::GetProfileBinary(GeneralSection, name, value))
        return {};
    return decodePathList(value);
}

void writePathList(const char* name, const std::vector<std::string>& paths) {
    const std::vector<uint8_t> value = encodePathList(paths);
    Win32::WriteProfileBinary(GeneralSection, name, value.data(), static_cast<UINT>(value.size()));
}

bool contains(const std::vector<std::string>& paths, const std::string& path) {
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

} // namespace

std::vector<uint8_t> encodeHotKey(const tOptions::tHotKeyImpl& hotKey) {
    // The bytes are: enabled, an always-zero byte, then the virtual key and the modifiers, each
    // low byte first. For example, key 0x0151 with Ctrl (2) gives 1,0,0x51,0x01,2,0.
    return {static_cast<uint8_t>(hotKey.enabled ? 1 : 0),
            0,
            static_cast<uint8_t>(hotKey.virtualKey & 0xFF),
            static_cast<uint8_t>(hotKey.virtualKey >> 8),
            static_cast<uint8_t>(hotKey.modifiers & 0xFF),
            static_cast<uint8_t>(hotKey.modifiers >> 8)};
}

bool decodeHotKey(const std::vector<uint8_t>& value, tOptions::tHotKeyImpl& hotKey) {
    // A short value leaves the record untouched; byte 1 and any bytes past the sixth are ignored.
    if (value.size() < HotKeyValueLength)
        return false;
    hotKey.enabled = value[0] != 0;
    hotKey.virtualKey = static_cast<uint16_t>(value[2] | value[3] << 8);
    hotKey.modifiers = static_cast<uint16_t>(value[4] | value[5] << 8);
    return true;
}

tOptions::tOptions()
    : protection(std::make_shared<CContainerProtection>()), programPath(thisProgram()) {}

std::string tOptions::runCommandLine() const {
    return quotedProgram(programPath) + " -minimize";
}

void tOptions::load() {
    HKEY run = nullptr;
    runAtWindowsStart = false;
    // The start-up flag is true exactly when the run value can be read; its content is not
    // checked.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, RunKeyPath, 0, KEY_READ, &run) == ERROR_SUCCESS) {
        runAtWindowsStart = RegQueryValueExA(run, RunValueName, nullptr, nullptr, nullptr,
                                             nullptr) == ERROR_SUCCESS;
        RegCloseKey(run);
    }
    for (const tFlag& flag : Flags)
        this->*flag.member =
            Win32::GetProfileInt(GeneralSection, flag.name,
                                 !flag.offWhenAbsent && this->*flag.member ? 1 : 0) == 1;
    // An absent period reads as 15 minutes, not as the member's initial 0.
    autoUnmountIdlePeriod =
        static_cast<int32_t>(Win32::GetProfileInt(GeneralSection, "AutoUnmountIdlePeriod", 15));
    language = Win32::GetProfileString(GeneralSection, "Language", "English");
    for (const auto& hotKey : hotKeys) {
        std::vector<BYTE> value;
        // A missing or short hot key value leaves that record as it was.
        if (Win32::GetProfileBinary(HotKeysSection, hotKey->name.c_str(), value))
            decodeHotKey(value, *hotKey);
    }
    favorites = readPathList("Favorites");
    startups = readPathList("Startups");
    applyProtection();
}

void tOptions::save() {
    HKEY run = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, RunKeyPath, 0, KEY_ALL_ACCESS, &run) == ERROR_SUCCESS) {
        if (runAtWindowsStart) {
            const std::string commandLine = runCommandLine();
            // The stored length counts the terminating zero byte.
            RegSetValueExA(run, RunValueName, 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(commandLine.c_str()),
                           static_cast<DWORD>(commandLine.size() + 1));
        } else {
            // Switching the option off deletes the run value, which load then reads as off.
            RegDeleteValueA(run, RunValueName);
        }
        RegCloseKey(run);
    }
    for (const tFlag& flag : Flags)
        Win32::WriteProfileInt(GeneralSection, flag.name, this->*flag.member ? 1 : 0);
    Win32::WriteProfileInt(GeneralSection, "AutoUnmountIdlePeriod", autoUnmountIdlePeriod);
    Win32::WriteProfileString(GeneralSection, "Language", language.c_str());
    for (const auto& hotKey : hotKeys) {
        const std::vector<uint8_t> value = encodeHotKey(*hotKey);
        Win32::WriteProfileBinary(HotKeysSection, hotKey->name.c_str(), value.data(),
                                  static_cast<UINT>(value.size()));
    }
    writePathList("Favorites", favorites);
    writePathList("Startups", startups);
    applyProtection();
}

bool tOptions::isFavorite(const std::string& path) const {
    return contains(favorites, path);
}

void tOptions::addFavorite(const std::string& path) {
    if (!contains(favorites, path))
        favorites.push_back(path);
    applyProtection();
}

void tOptions::addStartup(const std::string& path) {
    if (!contains(startups, path))
        startups.push_back(path);
    applyProtection();
}

void tOptions::removeFavorite(size_t index) {
    // An index past the end changes nothing, but protection is still reapplied.
    if (index < favorites.size())
        favorites.erase(favorites.begin() + static_cast<std::ptrdiff_t>(index));
    applyProtection();
}

void tOptions::clearFavorites() {
    favorites.clear();
    applyProtection();
}

std::shared_ptr<tOptions::tHotKeyImpl> tOptions::findHotKey(const std::string& name) const {
    for (const auto& hotKey : hotKeys) {
        // The first record with the name wins; addHotKey does not refuse a repeated name.
        if (hotKey->name == name)
            return hotKey;
    }
    return nullptr;
}

std::shared_ptr<tOptions::tHotKeyImpl> tOptions::addHotKey(const std::string& name,
                                                           std::function<void()> handler,
                                                           uint16_t virtualKey,
                                                           uint16_t modifiers) {
    auto hotKey = std::make_shared<tHotKeyImpl>();
    hotKey->name = name;
    hotKey->handler = std::move(handler);
    hotKey->virtualKey = virtualKey;
    hotKey->modifiers = modifiers;
    hotKeys.push_back(hotKey);
    return hotKey;
}

void tOptions::applyProtection() {
    protectedPaths.clear();
    if (!protection)
        return;
    if (!protectContainers) {
        // Turning protection off drops every held link and watch.
        protection->release();
        return;
    }
    // The organiser may list a path twice; it is held once.
    for (const std::string& path : favorites) {
        if (!contains(protectedPaths, path))
            protectedPaths.push_back(path);
    }
    for (const std::string& path : startups) {
        if (!contains(protectedPaths, path))
            protectedPaths.push_back(path);
    }
    // protect() releases everything first, so what is held afterwards is this list minus the paths
    // it could not hold.
    protection->protect(protectedPaths);
}

} // namespace QuorlinCore
