// The registry's hives as files, over the kernel layer's store (one file format for the host,
// the driver and user mode). Kept apart from the Win32 declarations: both sides name the same
// constants. Results are Windows error codes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Win32Registry {

enum class Hive { Machine, User };

// REG_SZ data crosses here as UTF-8 (the ANSI code page) with its terminating NUL.
struct Value {
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

// QUORLIN_STATE_DIR/machine.reg and $XDG_CONFIG_HOME/quorlin/user.reg (~/.config by default).
std::string hiveFile(Hive hive);

uint32_t keyExists(Hive hive, const std::string& path, bool& exists);
uint32_t createKey(Hive hive, const std::string& path, bool& created);
uint32_t queryValue(Hive hive, const std::string& path, const std::string& name, Value& out);
uint32_t setValue(Hive hive, const std::string& path, const std::string& name, const Value& value);
uint32_t deleteValue(Hive hive, const std::string& path, const std::string& name);
// A key with subkeys is refused (ERROR_ACCESS_DENIED), as the system does.
uint32_t deleteKey(Hive hive, const std::string& path);

} // namespace Win32Registry
