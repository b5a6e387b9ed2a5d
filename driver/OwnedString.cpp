/*
 * Keeps a UNICODE_STRING over a pool buffer it owns, with a terminator after the counted text.
 * Every assign goes through allocate, which drops the old buffer first, so a failure leaves the
 * string empty. release and swap keep the buffer and its ownership flag together.
 */
#include "OwnedString.h"

#include "Pool.h"

#include <cstring>

namespace Driver {

// Room for byteLength bytes of text and a terminator; the string is empty afterwards.
bool OwnedString::allocate(size_t byteLength) {
    release();
    size_t capacity = byteLength + sizeof(WCHAR);
    // MaximumLength is 16 bits: 65532 bytes of text need 65534 and pass, while 65534 bytes need
    // 65536 and fail. An odd length cannot hold whole characters.
    if (byteLength % sizeof(WCHAR) != 0 || capacity > 0xFFFF)
        return false;
    auto* buffer = static_cast<WCHAR*>(poolAllocate(capacity));
    if (buffer == nullptr)
        return false;
    buffer[0] = 0;
    m_string.Buffer = buffer;
    m_string.MaximumLength = static_cast<uint16_t>(capacity);
    m_string.Length = 0;
    m_owned = true;
    return true;
}

bool OwnedString::assignAnsi(const char* text) {
    size_t count = std::strlen(text);
    if (!allocate(count * sizeof(WCHAR)))
        return false;
    ANSI_STRING source;
    RtlInitAnsiString(&source, text);
    // FALSE converts into the buffer just allocated rather than a new one. A source whose length
    // does not match the counted length is refused.
    if (source.Length != count ||
        !NT_SUCCESS(RtlAnsiStringToUnicodeString(&m_string, &source, FALSE))) {
        release();
        return false;
    }
    // The terminator goes after the converted text, in the room allocate left for it.
    m_string.Buffer[m_string.Length / sizeof(WCHAR)] = 0;
    return true;
}

bool OwnedString::assignWide(const WCHAR* text) {
    size_t count = 0;
    while (text[count] != 0)
        ++count;
    return assignBytes(text, count * sizeof(WCHAR));
}

bool OwnedString::assignBytes(const void* bytes, size_t byteLength) {
    if (!allocate(byteLength))
        return false;
    std::memcpy(m_string.Buffer, bytes, byteLength);
    m_string.Length = static_cast<uint16_t>(byteLength);
    m_string.Buffer[byteLength / sizeof(WCHAR)] = 0;
    return true;
}

NTSTATUS OwnedString::copyAnsi(char* out, size_t capacity) const {
    if (capacity == 0)
        return STATUS_BUFFER_TOO_SMALL;
    ANSI_STRING target;
    target.Buffer = out;
    target.Length = 0;
    // The target's length field is 16 bits, so larger capacities are clamped. The text must leave
    // room for a terminator: with capacity 5, five characters fail and out becomes empty.
    target.MaximumLength = static_cast<uint16_t>(capacity > 0xFFFF ? 0xFFFF : capacity);
    if (!NT_SUCCESS(RtlUnicodeStringToAnsiString(&target, &m_string, FALSE)) ||
        target.Length >= capacity) {
        out[0] = 0;
        return STATUS_BUFFER_TOO_SMALL;
    }
    out[target.Length] = 0;
    return STATUS_SUCCESS;
}

NTSTATUS OwnedString::copyWide(WCHAR* out, size_t capacityBytes) const {
    // Two characters take 4 bytes plus 2 for the terminator, so capacityBytes must be at least 6.
    if (size_t(m_string.Length) + sizeof(WCHAR) > capacityBytes)
        return STATUS_BUFFER_TOO_SMALL;
    if (m_string.Length != 0)
        std::memcpy(out, m_string.Buffer, m_string.Length);
    out[m_string.Length / sizeof(WCHAR)] = 0;
    return STATUS_SUCCESS;
}

void OwnedString::release() {
    // Only an owned buffer is freed.
    if (m_owned)
        poolFree(m_string.Buffer);
    m_string = UNICODE_STRING{0, 0, nullptr};
    m_owned = false;
}

void OwnedString::swap(OwnedString& other) {
    UNICODE_STRING string = m_string;
    bool owned = m_owned;
    m_string = other.m_string;
    m_owned = other.m_owned;
    other.m_string = string;
    other.m_owned = owned;
}

} // namespace Driver
