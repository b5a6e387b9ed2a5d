// Counted strings, their conversions and the memory helpers drivers expect.
// The "ANSI code page" of this system is UTF-8. Bytes that are not valid UTF-8 become the lone
// surrogates U+DC80..U+DCFF and convert back to the same bytes, so any path survives a round trip.
#pragma once

#include "kernel/Status.h"

#include <cstring>
#include <string>
#include <string_view>

struct UNICODE_STRING {
    uint16_t Length;        // bytes, without a terminator
    uint16_t MaximumLength; // bytes
    WCHAR* Buffer;
};
using PUNICODE_STRING = UNICODE_STRING*;
using PCUNICODE_STRING = const UNICODE_STRING*;

struct ANSI_STRING {
    uint16_t Length;
    uint16_t MaximumLength;
    char* Buffer;
};
using PANSI_STRING = ANSI_STRING*;
using STRING = ANSI_STRING;

// Points the string at a NUL-terminated text (or makes it empty for null); no copy.
void RtlInitUnicodeString(UNICODE_STRING* destination, const WCHAR* source);
void RtlInitAnsiString(ANSI_STRING* destination, const char* source);

// allocate = TRUE: a new pool buffer (free it with RtlFreeUnicodeString); otherwise the result
// must fit destination->MaximumLength (STATUS_BUFFER_OVERFLOW if not). A result longer than a
// counted string can hold gives STATUS_INVALID_PARAMETER.
NTSTATUS RtlAnsiStringToUnicodeString(UNICODE_STRING* destination, const ANSI_STRING* source,
                                      BOOLEAN allocate);
NTSTATUS RtlUnicodeStringToAnsiString(ANSI_STRING* destination, const UNICODE_STRING* source,
                                      BOOLEAN allocate);
void RtlFreeUnicodeString(UNICODE_STRING* string);
void RtlFreeAnsiString(ANSI_STRING* string);

// Copies as much as fits destination->MaximumLength.
void RtlCopyUnicodeString(UNICODE_STRING* destination, const UNICODE_STRING* source);
BOOLEAN RtlEqualUnicodeString(const UNICODE_STRING* a, const UNICODE_STRING* b,
                              BOOLEAN caseInsensitive);
// Appends; STATUS_BUFFER_TOO_SMALL when it does not fit (destination unchanged).
NTSTATUS RtlAppendUnicodeStringToString(UNICODE_STRING* destination, const UNICODE_STRING* source);
NTSTATUS RtlAppendUnicodeToString(UNICODE_STRING* destination, const WCHAR* source);

inline void RtlCopyMemory(void* destination, const void* source, size_t length) {
    if (length != 0)
        std::memcpy(destination, source, length);
}
inline void RtlMoveMemory(void* destination, const void* source, size_t length) {
    if (length != 0)
        std::memmove(destination, source, length);
}
inline void RtlZeroMemory(void* destination, size_t length) {
    if (length != 0)
        std::memset(destination, 0, length);
}
inline void RtlFillMemory(void* destination, size_t length, uint8_t fill) {
    if (length != 0)
        std::memset(destination, fill, length);
}
inline bool RtlEqualMemory(const void* a, const void* b, size_t length) {
    return length == 0 || std::memcmp(a, b, length) == 0;
}

namespace Kernel {

// UTF-8 <-> UTF-16 with the lone-surrogate escape described above.
std::u16string toUtf16(std::string_view utf8);
std::string toUtf8(std::u16string_view utf16);

// Views and copies of counted strings (null or empty strings give an empty result).
std::u16string_view view(const UNICODE_STRING* string);
std::u16string toU16String(const UNICODE_STRING* string);

// ASCII-only upper casing, as object and registry names compare.
std::u16string upcase(std::u16string_view text);
bool equalsIgnoreCase(std::u16string_view a, std::u16string_view b);

} // namespace Kernel
