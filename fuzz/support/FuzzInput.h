// A reader over a fuzz input: fixed-size numbers and length-prefixed pieces, with zeros once
// the bytes run out, so every input means something and harnesses need no bounds checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Fuzz {

class Input final {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool empty() const { return m_pos >= m_size; }
    size_t left() const { return m_size - m_pos; }

    uint8_t byte() { return empty() ? 0 : m_data[m_pos++]; }
    template <typename T> T number() {
        T value{};
        const size_t n = left() < sizeof value ? left() : sizeof value;
        std::memcpy(&value, m_data + m_pos, n);
        m_pos += n;
        return value;
    }
    // Up to `count` bytes (fewer at the end).
    std::string bytes(size_t count) {
        const size_t n = left() < count ? left() : count;
        std::string out(reinterpret_cast<const char*>(m_data + m_pos), n);
        m_pos += n;
        return out;
    }
    // A piece whose length comes first as 16 bits.
    std::string piece() { return bytes(number<uint16_t>()); }
    std::string rest() { return bytes(left()); }

    // The rest split at NUL bytes (an empty piece between two NULs counts).
    std::vector<std::string> restSplitAtNul() {
        std::vector<std::string> parts;
        std::string text = rest();
        size_t start = 0;
        for (size_t at = text.find('\0'); at != std::string::npos; at = text.find('\0', start)) {
            parts.push_back(text.substr(start, at - start));
            start = at + 1;
        }
        if (start < text.size())
            parts.push_back(text.substr(start));
        return parts;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

} // namespace Fuzz
