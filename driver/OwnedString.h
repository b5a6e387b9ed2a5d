// A counted wide string whose head is a UNICODE_STRING, so it can be passed wherever one is
// expected; it frees the buffer it allocated.
#pragma once

#include "kernel/Kernel.h"

#include <cstddef>
#include <cstdint>

namespace Driver {

class OwnedString final {
public:
    OwnedString() = default;
    ~OwnedString() { release(); }
    OwnedString(const OwnedString&) = delete;
    OwnedString& operator=(const OwnedString&) = delete;

    // Each assignment replaces the text; a failed allocation leaves the string empty.
    bool assignAnsi(const char* text);
    bool assignWide(const WCHAR* text);
    bool assignBytes(const void* bytes, size_t byteLength);
    bool assign(const UNICODE_STRING& text) { return assignBytes(text.Buffer, text.Length); }

    // Copy out with a terminator; STATUS_BUFFER_TOO_SMALL when the text does not fit.
    NTSTATUS copyAnsi(char* out, size_t capacity) const;
    NTSTATUS copyWide(WCHAR* out, size_t capacityBytes) const;

    void release();
    void swap(OwnedString& other);

    UNICODE_STRING* unicode() { return &m_string; }
    const UNICODE_STRING* unicode() const { return &m_string; }
    uint16_t byteLength() const { return m_string.Length; }
    bool empty() const { return m_string.Length == 0; }
    const WCHAR* buffer() const { return m_string.Buffer; }

private:
    bool allocate(size_t byteLength);

    UNICODE_STRING m_string{0, 0, nullptr};
    bool m_owned = false;
};

} // namespace Driver
