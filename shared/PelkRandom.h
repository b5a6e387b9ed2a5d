// The system's fill generator: a per-thread linear congruential generator.
// Not a source of secrets: keys and salts come from the system's random source.
#pragma once

#include <cstdint>

namespace PelkUtilities {

namespace detail {
inline thread_local uint32_t randState = 1;
}

inline void srand(uint32_t seed) {
    detail::randState = seed;
}

// 0..32767
inline int rand() {
    detail::randState = detail::randState * 214013u + 2531011u;
    return static_cast<int>((detail::randState >> 16) & 0x7FFF);
}

} // namespace PelkUtilities
