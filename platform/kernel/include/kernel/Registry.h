// Registry: the Zw key calls over the machine store, and the store itself.
//
// The store is a text file in the style of .reg files, one per hive (the machine hive is
// `machine.reg` in the state directory):
//   [SYSTEM\CurrentControlSet\Services\PelkDrive\Options]
//   "DeviceControlName"="PelkDriveControl"
//   "Start"=dword:00000001
//   "Blob"=hex:01,02,ff
//   "Other"=hex(7):41,00,00,00
//   @="the key's default value"
// Key and value names compare case-insensitively (ASCII letters) and keep their case. Every
// change is a read-modify-write under an exclusive flock on `<file>.lock`, written to a temporary
// file and renamed over the old one, so readers never see half a file and writers from several
// processes never lose each other's values.
#pragma once

#include "kernel/Objects.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

constexpr ULONG REG_NONE = 0;
constexpr ULONG REG_SZ = 1;
constexpr ULONG REG_EXPAND_SZ = 2;
constexpr ULONG REG_BINARY = 3;
constexpr ULONG REG_DWORD = 4;
constexpr ULONG REG_MULTI_SZ = 7;
constexpr ULONG REG_QWORD = 11;

enum KEY_VALUE_INFORMATION_CLASS : uint32_t {
    KeyValueBasicInformation = 0,
    KeyValueFullInformation = 1,
    KeyValuePartialInformation = 2,
};

struct KEY_VALUE_PARTIAL_INFORMATION {
    ULONG TitleIndex;
    ULONG Type;
    ULONG DataLength;
    UCHAR Data[1];
};
using PKEY_VALUE_PARTIAL_INFORMATION = KEY_VALUE_PARTIAL_INFORMATION*;

// `\Registry\Machine\<path>` opens <path> of the machine store; a RootDirectory key handle
// makes the name relative to it. A missing key: STATUS_OBJECT_NAME_NOT_FOUND.
NTSTATUS ZwOpenKey(HANDLE* keyHandle, ACCESS_MASK desiredAccess,
                   OBJECT_ATTRIBUTES* objectAttributes);
// KeyValuePartialInformation only. A buffer shorter than the fixed part gives
// STATUS_BUFFER_TOO_SMALL, one shorter than the whole record STATUS_BUFFER_OVERFLOW with the
// fixed part filled; both report the needed size in resultLength. REG_SZ data is UTF-16 with
// its terminating zero.
NTSTATUS ZwQueryValueKey(HANDLE keyHandle, UNICODE_STRING* valueName,
                         KEY_VALUE_INFORMATION_CLASS keyValueInformationClass,
                         void* keyValueInformation, ULONG length, ULONG* resultLength);

namespace Kernel {

// A value as the registry holds it: its type and raw data (REG_SZ: UTF-16LE with terminator).
struct RegistryValue {
    ULONG type = REG_NONE;
    std::vector<uint8_t> data;

    static RegistryValue string(std::string_view utf8);
    static RegistryValue dword(uint32_t value);
    static RegistryValue binary(std::vector<uint8_t> bytes);

    // The text of a REG_SZ / REG_EXPAND_SZ value, the number of a 4-byte REG_DWORD.
    std::optional<std::string> asString() const;
    std::optional<uint32_t> asDword() const;

    bool operator==(const RegistryValue&) const = default;
};

// One hive in memory. Paths are backslash-separated, relative to the hive, UTF-8.
class RegistryData final {
public:
    bool keyExists(std::string_view keyPath) const;
    void createKey(std::string_view keyPath); // with its parents
    bool deleteKey(std::string_view keyPath); // with its subkeys
    std::optional<RegistryValue> value(std::string_view keyPath, std::string_view name) const;
    void setValue(std::string_view keyPath, std::string_view name, RegistryValue value);
    bool deleteValue(std::string_view keyPath, std::string_view name);
    std::vector<std::string> subkeys(std::string_view keyPath) const; // names, as stored
    std::vector<std::string> valueNames(std::string_view keyPath) const;

    // The file format lives here and only here. parse() refuses malformed text (nullopt).
    static std::optional<RegistryData> parse(std::string_view text);
    // What can be read of damaged text: malformed lines (and the values of a malformed key
    // line) are skipped and counted in damagedLines.
    static RegistryData parseSalvaging(std::string_view text, size_t& damagedLines);
    std::string serialize() const;

    bool operator==(const RegistryData&) const = default;

private:
    struct Value {
        std::string name;
        RegistryValue value;
        bool operator==(const Value&) const = default;
    };
    struct Key {
        std::string path;                    // as first created
        std::map<std::string, Value> values; // by upper-cased name
        bool operator==(const Key&) const = default;
    };
    static std::string normalise(std::string_view keyPath);
    static std::optional<RegistryData> parse(std::string_view text, bool salvage, size_t& damaged);
    std::map<std::string, Key> m_keys; // by upper-cased, normalised path
};

// A hive file on disk.
class RegistryStore final {
public:
    // repairDamage false: a malformed file is refused (STATUS_REGISTRY_CORRUPT) and never
    // overwritten. true (a user's settings): it is repaired, see read().
    explicit RegistryStore(std::filesystem::path file, bool repairDamage = false);

    const std::filesystem::path& file() const { return m_file; }

    // The current contents; an absent file is an empty hive. STATUS_SUCCESS, or an error for an
    // unreadable file. With repairDamage a damaged file is repaired on the spot: what can be read is kept and
    // written back, the damaged text is kept beside it as FILE.damaged, and the repair
    // handler is told (once: the file is whole afterwards).
    NTSTATUS read(RegistryData& out) const;
    // Read-modify-write under the lock; `change` sees the current contents.
    NTSTATUS update(const std::function<void(RegistryData&)>& change);

    NTSTATUS setValue(std::string_view keyPath, std::string_view name, RegistryValue value);
    NTSTATUS deleteValue(std::string_view keyPath, std::string_view name);
    NTSTATUS createKey(std::string_view keyPath);
    NTSTATUS deleteKey(std::string_view keyPath);
    std::optional<RegistryValue> value(std::string_view keyPath, std::string_view name) const;

private:
    std::filesystem::path m_file;
    bool m_repairDamage = false;
};

// Told of each repaired hive file; the default prints one line to standard error. The
// desktop program sets its own to show a message.
using RegistryRepairHandler =
    std::function<void(const std::filesystem::path& file, const std::filesystem::path& kept,
                       size_t damagedLines)>;
void setRegistryRepairHandler(RegistryRepairHandler handler);

// The state directory: set explicitly, else QUORLIN_STATE_DIR, else /var/lib/quorlin.
void setStateDirectory(const std::filesystem::path& directory);
std::filesystem::path stateDirectory();
// The machine hive: stateDirectory()/machine.reg.
RegistryStore machineRegistry();

} // namespace Kernel
