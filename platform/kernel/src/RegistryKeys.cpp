// ZwOpenKey / ZwQueryValueKey over the machine hive. A key handle names a path; every query
// reads the hive afresh, so values written by other processes are seen at once.
#include "Internal.h"
#include "kernel/Registry.h"

namespace Kernel {
namespace {

// Holds only the store and the key path. Nothing of the hive is cached, so each query reads and
// parses the file again.
class KeyHandle final : public HandleObject {
public:
    KeyHandle(RegistryStore store, std::string path)
        : m_store(std::move(store)), m_path(std::move(path)) {}
    RegistryStore m_store;
    std::string m_path;
};

// Absolute names must start with this prefix, compared case-insensitively; the rest of the name is
// the path within the hive.
constexpr std::u16string_view machinePrefix = u"\\Registry\\Machine";

} // namespace
} // namespace Kernel

NTSTATUS ZwOpenKey(HANDLE* keyHandle, ACCESS_MASK, OBJECT_ATTRIBUTES* objectAttributes) {
    if (keyHandle == nullptr || objectAttributes == nullptr)
        return STATUS_INVALID_PARAMETER;
    *keyHandle = nullptr;
    const std::u16string_view name = Kernel::view(objectAttributes->ObjectName);
    std::string path;
    std::optional<Kernel::RegistryStore> store;
    // A relative open appends the name to the root handle's path and reuses the root's store. The
    // joined path is normalised on lookup, so a doubled or trailing backslash does no harm.
    if (objectAttributes->RootDirectory != nullptr) {
        auto root = Kernel::lookupHandleAs<Kernel::KeyHandle>(objectAttributes->RootDirectory);
        if (!root)
            return STATUS_INVALID_HANDLE;
        store = root->m_store;
        path = root->m_path + "\\" + Kernel::toUtf8(name);
    } else {
        const auto& prefix = Kernel::machinePrefix;
        // The prefix must be followed by the end of the name or a backslash, so
        // "\Registry\MachineX" is refused; the bare prefix opens the root.
        if (name.size() < prefix.size() ||
            !Kernel::equalsIgnoreCase(name.substr(0, prefix.size()), prefix) ||
            (name.size() > prefix.size() && name[prefix.size()] != u'\\'))
            return STATUS_OBJECT_NAME_NOT_FOUND;
        store = Kernel::machineRegistry();
        path = Kernel::toUtf8(name.substr(prefix.size()));
    }
    Kernel::RegistryData data;
    const NTSTATUS status = store->read(data);
    if (!NT_SUCCESS(status))
        return status;
    // A handle is only created for a key that exists when it is opened.
    if (!data.keyExists(path))
        return STATUS_OBJECT_NAME_NOT_FOUND;
    *keyHandle = Kernel::insertHandle(std::make_shared<Kernel::KeyHandle>(std::move(*store), path));
    return STATUS_SUCCESS;
}

NTSTATUS ZwQueryValueKey(HANDLE keyHandle, UNICODE_STRING* valueName,
                         KEY_VALUE_INFORMATION_CLASS keyValueInformationClass,
                         void* keyValueInformation, ULONG length, ULONG* resultLength) {
    auto key = Kernel::lookupHandleAs<Kernel::KeyHandle>(keyHandle);
    if (!key)
        return STATUS_INVALID_HANDLE;
    // Only the partial information class is supported. A null buffer is allowed only with a zero
    // length, as a size query.
    if (keyValueInformationClass != KeyValuePartialInformation || resultLength == nullptr ||
        (keyValueInformation == nullptr && length != 0))
        return STATUS_INVALID_PARAMETER;
    *resultLength = 0;
    Kernel::RegistryData data;
    const NTSTATUS status = key->m_store.read(data);
    if (!NT_SUCCESS(status))
        return status;
    const auto value = data.value(key->m_path, Kernel::toUtf8(Kernel::view(valueName)));
    if (!value)
        return STATUS_OBJECT_NAME_NOT_FOUND;

    constexpr size_t fixedPart = offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data);
    const size_t needed = fixedPart + value->data.size();
    if (needed > 0xFFFFFFFFu)
        return STATUS_INSUFFICIENT_RESOURCES;
    *resultLength = static_cast<ULONG>(needed);
    // A buffer without room for the fixed header gets nothing written.
    if (length < fixedPart)
        return STATUS_BUFFER_TOO_SMALL;
    auto* info = static_cast<KEY_VALUE_PARTIAL_INFORMATION*>(keyValueInformation);
    info->TitleIndex = 0;
    info->Type = value->type;
    info->DataLength = static_cast<ULONG>(value->data.size());
    // Data is copied as far as it fits. With 6 data bytes and room for 4, 4 are copied, DataLength
    // is 6 and the call returns STATUS_BUFFER_OVERFLOW.
    const size_t room = std::min<size_t>(length - fixedPart, value->data.size());
    RtlCopyMemory(static_cast<uint8_t*>(keyValueInformation) + fixedPart, value->data.data(), room);
    return room < value->data.size() ? STATUS_BUFFER_OVERFLOW : STATUS_SUCCESS;
}
