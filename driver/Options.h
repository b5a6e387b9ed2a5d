// The driver's registry options under its service key.
#pragma once

#include "WideText.h"

#include "kernel/Kernel.h"

namespace Driver {

// Registry key paths are built in a buffer of this many wide characters.
constexpr size_t KeyPathCapacity = 512;

// A newly allocated record of the value, or null when the key, the value or memory is
// missing or the key path would not fit its buffer. Free it with freeOption.
KEY_VALUE_PARTIAL_INFORMATION* readOption(const UNICODE_STRING* registryPath, const WCHAR* subkey,
                                          const WCHAR* valueName);
void freeOption(KEY_VALUE_PARTIAL_INFORMATION* record);

// The REG_SZ value's text in out, or the fallback when the value is missing, empty, of
// another type, or longer than maxLength characters.
template <size_t Capacity>
void readNameOption(const UNICODE_STRING* registryPath, const WCHAR* valueName,
                    const WCHAR* fallback, size_t maxLength, WideText<Capacity>& out);

// Appends the text of a REG_SZ record (up to its first NUL); false for another type.
template <size_t Capacity>
bool appendRegistryText(const KEY_VALUE_PARTIAL_INFORMATION& record, WideText<Capacity>& out) {
    if (record.Type != REG_SZ)
        return false;
    const auto* text = reinterpret_cast<const WCHAR*>(record.Data);
    size_t count = record.DataLength / sizeof(WCHAR);
    size_t length = 0;
    while (length < count && text[length] != 0)
        ++length;
    out.append(text, length);
    return out.ok();
}

template <size_t Capacity>
void readNameOption(const UNICODE_STRING* registryPath, const WCHAR* valueName,
                    const WCHAR* fallback, size_t maxLength, WideText<Capacity>& out) {
    KEY_VALUE_PARTIAL_INFORMATION* record = readOption(registryPath, u"Options", valueName);
    bool found = false;
    if (record != nullptr) {
        WideText<Capacity> text;
        found =
            appendRegistryText(*record, text) && text.length() != 0 && text.length() <= maxLength;
        if (found)
            out = text;
        freeOption(record);
    }
    if (!found) {
        out = WideText<Capacity>();
        out.append(fallback);
    }
}

} // namespace Driver
