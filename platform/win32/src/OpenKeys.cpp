/*
 * Maps the HKEY values handed out to callers onto a hive and a path, in one process-wide table
 * behind g_lock. The two predefined values resolve to hive roots without touching the table, and
 * joinPath builds the normalized paths the table stores.
 */
#include "OpenKeys.h"

#include <map>
#include <mutex>

namespace Win32Registry {

namespace {
std::mutex g_lock;
std::map<uintptr_t, OpenKey> g_keys;
// Issued values start above the predefined keys' range of small numbers and are never reused.
uintptr_t g_next = 0x1000;
} // namespace

std::optional<OpenKey> OpenKeys::resolve(uintptr_t key) {
    // Resolves to the User hive root with an empty path, and 0x80000002 resolves to the Machine
    // root.
    if (key == 0x80000001) {
        return OpenKey{Hive::User, {}};
    }
    if (key == 0x80000002) {
        return OpenKey{Hive::Machine, {}};
    }
    std::lock_guard lock(g_lock);
    auto it = g_keys.find(key);
    if (it == g_keys.end()) {
        return std::nullopt;
    }
    return it->second;
}

uintptr_t OpenKeys::add(const OpenKey& key) {
    std::lock_guard lock(g_lock);
    uintptr_t value = g_next;
    g_next += 4;
    g_keys[value] = key;
    return value;
}

bool OpenKeys::remove(uintptr_t key) {
    std::lock_guard lock(g_lock);
    return g_keys.erase(key) == 1;
}

std::string joinPath(const std::string& parent, const char* sub) {
    std::string path = parent;
    std::string rest = sub ? sub : "";
    // Empty segments are skipped, so parent "Software" with sub "\a\\b\" yields "Software\a\b",
    // and an empty parent gets no leading backslash.
    for (size_t start = 0; start <= rest.size();) {
        size_t end = rest.find('\\', start);
        if (end == std::string::npos) {
            end = rest.size();
        }
        if (end > start) {
            if (!path.empty()) {
                path += '\\';
            }
            path += rest.substr(start, end - start);
        }
        start = end + 1;
    }
    return path;
}

} // namespace Win32Registry
