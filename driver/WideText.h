// A wide-character text built in a fixed buffer, for names with a size limit.
#pragma once

#include "kernel/Kernel.h"

#include <cstddef>
#include <cstdint>

namespace Driver {

template <size_t Capacity> class WideText final {
public:
    WideText() { m_text[0] = 0; }

    // Each append fails (and the text stays failed) when the result and its terminator
    // would not fit.
    WideText& append(const WCHAR* text, size_t count) {
        if (m_failed || count >= Capacity - m_length) {
            m_failed = true;
            return *this;
        }
        for (size_t i = 0; i < count; ++i)
            m_text[m_length + i] = text[i];
        m_length += count;
        m_text[m_length] = 0;
        return *this;
    }
    WideText& append(const WCHAR* text) {
        size_t count = 0;
        while (text[count] != 0)
            ++count;
        return append(text, count);
    }
    WideText& appendAscii(const char* text) {
        while (*text != 0 && !m_failed) {
            WCHAR c = static_cast<unsigned char>(*text++);
            append(&c, 1);
        }
        return *this;
    }
    WideText& appendNumber(int64_t value) {
        char digits[24];
        int count = 0;
        bool negative = value < 0;
        uint64_t magnitude = negative ? 0 - uint64_t(value) : uint64_t(value);
        do {
            digits[count++] = char('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (negative)
            appendAscii("-");
        while (count > 0 && !m_failed) {
            WCHAR c = static_cast<unsigned char>(digits[--count]);
            append(&c, 1);
        }
        return *this;
    }

    bool ok() const { return !m_failed; }
    const WCHAR* text() const { return m_text; }
    size_t length() const { return m_length; }
    // A counted view of the text; valid while this object lives.
    UNICODE_STRING unicode() const {
        UNICODE_STRING view;
        view.Length = static_cast<uint16_t>(m_length * sizeof(WCHAR));
        view.MaximumLength = static_cast<uint16_t>(Capacity * sizeof(WCHAR));
        view.Buffer = const_cast<WCHAR*>(m_text);
        return view;
    }

private:
    WCHAR m_text[Capacity];
    size_t m_length = 0;
    bool m_failed = false;
};

} // namespace Driver
