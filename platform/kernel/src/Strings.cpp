/*
 * Converts text between UTF-8 and UTF-16 and builds the Rtl counted-string routines on that
 * conversion, handling ANSI strings as UTF-8. Bytes that are not valid UTF-8 are kept: toUtf16
 * maps each one to a lone low surrogate, and toUtf8 maps such a surrogate back to the same byte,
 * so the text survives a round trip. Counted strings are read through view, which treats a null
 * string or buffer as empty. The Rtl routines keep lengths within 16 bits and write a terminator
 * only where capacity allows. Case folding touches ASCII letters only.
 */
#include "kernel/Strings.h"
#include "kernel/Pool.h"

#include <algorithm>
#include <limits>

namespace Kernel {
namespace {

// Bytes below 0x80 always decode, so only bytes 0x80..0xFF are escaped, and adding them to this
// base gives the range above.
constexpr char16_t escapeBase = 0xDC00; // lone low surrogates U+DC80..U+DCFF carry raw bytes

bool isContinuation(uint8_t byte) {
    return (byte & 0xC0) == 0x80;
}

// Code points at or above 0x10000 become a surrogate pair. For U+1F600, subtracting 0x10000 gives
// 0xF600, which yields 0xD83D and then 0xDE00.
void appendCodePoint(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// Example: U+20AC takes the three-byte branch and yields E2 82 AC.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Length of the valid UTF-8 sequence at text[i] and its code point; 0 when invalid.
size_t decodeOne(std::string_view text, size_t i, char32_t& cp) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[i + k]); };
    const uint8_t lead = byte(0);
    size_t length;
    char32_t minimum;
    // Lead bytes 0x80..0xBF and 0xF8..0xFF match no branch and return 0. Bytes 0xF5..0xF7 pass the
    // four-byte mask but are rejected later as above 0x10FFFF.
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid and is never read past.
    if (i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        if (!isContinuation(byte(k)))
            return 0;
        cp = (cp << 6) | (byte(k) & 0x3F);
    }
    // Rejects overlong forms, values past U+10FFFF and encoded surrogates. C0 80 decodes to 0,
    // below the two-byte minimum of 0x80. A valid case is C3 A9, which gives 3 << 6 | 0x29 = 0xE9.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

char16_t asciiUpper(char16_t c) {
    return (c >= u'a' && c <= u'z') ? c - (u'a' - u'A') : c;
}

// Stops at 0x7FFE characters, so the byte length (at most 0xFFFC) plus a terminator still fits
// MaximumLength's 16 bits.
size_t boundedLength(const WCHAR* text) {
    size_t n = 0;
    while (text[n] != 0 && n < 0x7FFE)
        ++n;
    return n;
}

} // namespace

std::u16string toUtf16(std::string_view utf8) {
    std::u16string out;
    // Each input byte yields at most one unit, and a four-byte sequence yields two units. So the
    // output never exceeds the input size.
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        char32_t cp = 0;
        const size_t length = decodeOne(utf8, i, cp);
        // Only the lead byte of an invalid sequence is escaped, and decoding resumes at the next
        // byte.
        if (length == 0) {
            out.push_back(static_cast<char16_t>(escapeBase + static_cast<uint8_t>(utf8[i])));
            ++i;
        } else {
            appendCodePoint(out, cp);
            i += length;
        }
    }
    return out;
}

std::string toUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        const char16_t unit = utf16[i];
        // Checked in this order: a proper high/low pair, then an escaped byte, then any other lone
        // surrogate, which becomes U+FFFD. A lone unit in U+DC80..U+DCFF becomes a raw byte
        // whatever produced it.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
            out.push_back(static_cast<char>(unit - escapeBase));
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

// Length is in bytes; an odd Length drops its last byte.
std::u16string_view view(const UNICODE_STRING* string) {
    if (string == nullptr || string->Buffer == nullptr)
        return {};
    return {string->Buffer, string->Length / sizeof(WCHAR)};
}

std::u16string toU16String(const UNICODE_STRING* string) {
    return std::u16string(view(string));
}

// Only a–z change; every other character, non-ASCII letters included, is copied as it is.
std::u16string upcase(std::u16string_view text) {
    std::u16string out(text);
    for (auto& c : out)
        c = asciiUpper(c);
    return out;
}

bool equalsIgnoreCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (asciiUpper(a[i]) != asciiUpper(b[i]))
            return false;
    }
    return true;
}

} // namespace Kernel

// Buffer is set to source even when it is null. The terminator is counted in MaximumLength but not
// in Length.
void RtlInitUnicodeString(UNICODE_STRING* destination, const WCHAR* source) {
    destination->Buffer = const_cast<WCHAR*>(source);
    if (source == nullptr) {
        destination->Length = destination->MaximumLength = 0;
        return;
    }
    const size_t length = Kernel::boundedLength(source) * sizeof(WCHAR);
    destination->Length = static_cast<uint16_t>(length);
    destination->MaximumLength = static_cast<uint16_t>(length + sizeof(WCHAR));
}

void RtlInitAnsiString(ANSI_STRING* destination, const char* source) {
    destination->Buffer = const_cast<char*>(source);
    if (source == nullptr) {
        destination->Length = destination->MaximumLength = 0;
        return;
    }
    // Capped at 0xFFFE bytes so that Length + 1 fits in 16 bits.
    size_t length = 0;
    while (source[length] != 0 && length < 0xFFFE)
        ++length;
    destination->Length = static_cast<uint16_t>(length);
    destination->MaximumLength = static_cast<uint16_t>(length + 1);
}

NTSTATUS RtlAnsiStringToUnicodeString(UNICODE_STRING* destination, const ANSI_STRING* source,
                                      BOOLEAN allocate) {
    if (destination == nullptr || source == nullptr)
        return STATUS_INVALID_PARAMETER;
    // A null source buffer converts as empty text, whatever its Length.
    const std::string_view text =
        source->Buffer ? std::string_view(source->Buffer, source->Length) : std::string_view();
    const std::u16string wide = Kernel::toUtf16(text);
    const size_t bytes = wide.size() * sizeof(WCHAR);
    // Room for the terminator must remain within a counted string's 16-bit capacity.
    if (bytes + sizeof(WCHAR) > std::numeric_limits<uint16_t>::max())
        return STATUS_INVALID_PARAMETER;
    // With allocate, a pool buffer holds the text and a terminator and must be released with
    // RtlFreeUnicodeString. Without it, the caller's buffer must hold the text, and the terminator
    // is written only if it also fits.
    if (allocate) {
        auto* buffer = static_cast<WCHAR*>(
            ExAllocatePoolWithTag(PagedPool, bytes + sizeof(WCHAR), Kernel::TagStrings));
        if (buffer == nullptr)
            return STATUS_NO_MEMORY;
        destination->Buffer = buffer;
        destination->MaximumLength = static_cast<uint16_t>(bytes + sizeof(WCHAR));
    } else if (bytes > destination->MaximumLength || destination->Buffer == nullptr) {
        return STATUS_BUFFER_OVERFLOW;
    }
    RtlCopyMemory(destination->Buffer, wide.data(), bytes);
    destination->Length = static_cast<uint16_t>(bytes);
    if (bytes + sizeof(WCHAR) <= destination->MaximumLength)
        destination->Buffer[wide.size()] = 0;
    return STATUS_SUCCESS;
}

NTSTATUS RtlUnicodeStringToAnsiString(ANSI_STRING* destination, const UNICODE_STRING* source,
                                      BOOLEAN allocate) {
    if (destination == nullptr || source == nullptr)
        return STATUS_INVALID_PARAMETER;
    // The output is UTF-8, so non-ASCII characters take several bytes, and the size check applies
    // to the converted text.
    const std::string text = Kernel::toUtf8(Kernel::view(source));
    if (text.size() + 1 > std::numeric_limits<uint16_t>::max())
        return STATUS_INVALID_PARAMETER;
    if (allocate) {
        auto* buffer = static_cast<char*>(
            ExAllocatePoolWithTag(PagedPool, text.size() + 1, Kernel::TagStrings));
        if (buffer == nullptr)
            return STATUS_NO_MEMORY;
        destination->Buffer = buffer;
        destination->MaximumLength = static_cast<uint16_t>(text.size() + 1);
    } else if (text.size() > destination->MaximumLength || destination->Buffer == nullptr) {
        return STATUS_BUFFER_OVERFLOW;
    }
    RtlCopyMemory(destination->Buffer, text.data(), text.size());
    destination->Length = static_cast<uint16_t>(text.size());
    if (text.size() + 1 <= destination->MaximumLength)
        destination->Buffer[text.size()] = 0;
    return STATUS_SUCCESS;
}

// Resets the string to empty after freeing, so a second call frees nothing.
void RtlFreeUnicodeString(UNICODE_STRING* string) {
    if (string->Buffer != nullptr)
        ExFreePoolWithTag(string->Buffer, Kernel::TagStrings);
    string->Buffer = nullptr;
    string->Length = string->MaximumLength = 0;
}

void RtlFreeAnsiString(ANSI_STRING* string) {
    if (string->Buffer != nullptr)
        ExFreePoolWithTag(string->Buffer, Kernel::TagStrings);
    string->Buffer = nullptr;
    string->Length = string->MaximumLength = 0;
}

void RtlCopyUnicodeString(UNICODE_STRING* destination, const UNICODE_STRING* source) {
    if (source == nullptr || source->Buffer == nullptr) {
        destination->Length = 0;
        return;
    }
    // Truncates to the destination's capacity, rounded down to whole characters. Source Length 10
    // and MaximumLength 7 copy 6 bytes, with no terminator since 8 exceeds 7. RtlMoveMemory allows
    // overlap.
    uint16_t bytes = std::min(source->Length, destination->MaximumLength);
    bytes &= ~uint16_t(1);
    RtlMoveMemory(destination->Buffer, source->Buffer, bytes);
    destination->Length = bytes;
    if (bytes + sizeof(WCHAR) <= destination->MaximumLength)
        destination->Buffer[bytes / sizeof(WCHAR)] = 0;
}

// Null strings compare as empty; the case-insensitive form folds only ASCII.
BOOLEAN RtlEqualUnicodeString(const UNICODE_STRING* a, const UNICODE_STRING* b,
                              BOOLEAN caseInsensitive) {
    if (caseInsensitive)
        return Kernel::equalsIgnoreCase(Kernel::view(a), Kernel::view(b));
    return Kernel::view(a) == Kernel::view(b);
}

NTSTATUS RtlAppendUnicodeStringToString(UNICODE_STRING* destination, const UNICODE_STRING* source) {
    const std::u16string_view tail = Kernel::view(source);
    const size_t bytes = tail.size() * sizeof(WCHAR);
    // On failure the destination is left unchanged. With Length 6 and MaximumLength 10, appending
    // two characters reaches exactly 10 and succeeds, leaving no room for a terminator.
    if (destination->Length + bytes > destination->MaximumLength)
        return STATUS_BUFFER_TOO_SMALL;
    RtlMoveMemory(reinterpret_cast<char*>(destination->Buffer) + destination->Length, tail.data(),
                  bytes);
    destination->Length = static_cast<uint16_t>(destination->Length + bytes);
    if (destination->Length + sizeof(WCHAR) <= destination->MaximumLength)
        destination->Buffer[destination->Length / sizeof(WCHAR)] = 0;
    return STATUS_SUCCESS;
}

// A null source appends nothing and succeeds.
NTSTATUS RtlAppendUnicodeToString(UNICODE_STRING* destination, const WCHAR* source) {
    UNICODE_STRING tail;
    RtlInitUnicodeString(&tail, source);
    return RtlAppendUnicodeStringToString(destination, &tail);
}
