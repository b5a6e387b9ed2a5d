// Wiping of key material that the compiler may not optimise away.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string.h>

namespace Driver {

inline void secureWipe(void* data, size_t length) {
    explicit_bzero(data, length);
}

template <typename T> inline void secureWipeObject(T& object) {
    secureWipe(static_cast<void*>(&object), sizeof(T));
}

// A fixed-size key buffer that wipes itself.
template <size_t N> class KeyBytes {
public:
    KeyBytes() { m_bytes.fill(0); }
    ~KeyBytes() { secureWipe(m_bytes.data(), N); }
    KeyBytes(const KeyBytes&) = delete;
    KeyBytes& operator=(const KeyBytes&) = delete;

    uint8_t* data() { return m_bytes.data(); }
    const uint8_t* data() const { return m_bytes.data(); }
    uint8_t& operator[](size_t i) { return m_bytes[i]; }
    static constexpr size_t size() { return N; }

private:
    std::array<uint8_t, N> m_bytes;
};

} // namespace Driver
