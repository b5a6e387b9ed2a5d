/*
 * Reads one registry value below a subkey of the driver's key into a pool record. A first query
 * with no buffer gives the size, and a second query fills a block of that size.
 */
#include "Options.h"

#include "Pool.h"

namespace Driver {

KEY_VALUE_PARTIAL_INFORMATION* readOption(const UNICODE_STRING* registryPath, const WCHAR* subkey,
                                          const WCHAR* valueName) {
    WideText<KeyPathCapacity> keyPath;
    // Length counts bytes and the buffer may have no terminator, so the path is copied by
    // character count.
    keyPath.append(registryPath->Buffer, registryPath->Length / sizeof(WCHAR));
    keyPath.append(u"\\").append(subkey);
    if (!keyPath.ok())
        return nullptr;

    UNICODE_STRING keyName = keyPath.unicode();
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &keyName, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE,
                               nullptr, nullptr);
    HANDLE key = nullptr;
    if (!NT_SUCCESS(ZwOpenKey(&key, KEY_READ, &attributes)))
        return nullptr;

    UNICODE_STRING value;
    RtlInitUnicodeString(&value, valueName);
    KEY_VALUE_PARTIAL_INFORMATION* record = nullptr;
    ULONG size = 0;
    NTSTATUS status = ZwQueryValueKey(key, &value, KeyValuePartialInformation, nullptr, 0, &size);
    // Only a report that the empty buffer was too small leads on; a missing value or any other
    // status gives null.
    if (status == STATUS_BUFFER_TOO_SMALL && size != 0) {
        record = static_cast<KEY_VALUE_PARTIAL_INFORMATION*>(
            ExAllocatePoolWithTag(PagedPool, size, DriverTag));
        if (record != nullptr) {
            status = ZwQueryValueKey(key, &value, KeyValuePartialInformation, record, size, &size);
            if (!NT_SUCCESS(status)) {
                freeOption(record);
                record = nullptr;
            }
        }
    }
    // The key is closed whether or not a record was made.
    ZwClose(key);
    return record;
}

void freeOption(KEY_VALUE_PARTIAL_INFORMATION* record) {
    poolFree(record);
}

} // namespace Driver
