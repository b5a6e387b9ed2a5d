// Texts of request records: read only within their fields, and only when a NUL ends them there,
// so a client cannot make the service read past a field or take a neighbour's bytes.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace PelkService {

template <size_t N> bool fieldText(const char (&field)[N], std::string& text) {
    const void* end = std::memchr(field, 0, N);
    if (!end) {
        return false;
    }
    text.assign(field, static_cast<const char*>(end));
    return true;
}

// The system's ANSI code page is UTF-8 here; malformed bytes become U+FFFD.
std::u16string toUtf16(const std::string& text);
std::string toAnsi(const std::u16string& text);

} // namespace PelkService
