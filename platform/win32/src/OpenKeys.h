// Open registry keys of this process: a hive and a path behind each HKEY.
#pragma once

#include "RegistryBackend.h"

#include <cstdint>
#include <optional>
#include <string>

namespace Win32Registry {

struct OpenKey {
    Hive hive = Hive::User;
    std::string path; // relative to the hive, backslash-separated, no leading backslash
};

namespace OpenKeys {
// Predefined keys resolve to their hive root.
std::optional<OpenKey> resolve(uintptr_t key);
uintptr_t add(const OpenKey& key);
bool remove(uintptr_t key);
} // namespace OpenKeys

// parent + "\" + sub, with separators tidied ("a\\b\" -> "a\b").
std::string joinPath(const std::string& parent, const char* sub);

} // namespace Win32Registry
