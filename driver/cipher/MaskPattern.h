// The position mask's pattern, shared by the plain and the streaming transforms.
// The mask of position q is its low byte XOR its second byte.
#pragma once

#include <cstdint>

namespace Driver::MaskPattern {

// Mask bytes for the 256 positions of one page with high byte 0: byte i is i.
struct MaskPage {
    alignas(64) uint64_t words[32];
    constexpr MaskPage() : words{} {
        for (int w = 0; w < 32; ++w) {
            uint64_t v = 0;
            for (int b = 0; b < 8; ++b)
                v |= uint64_t(w * 8 + b) << (8 * b);
            words[w] = v;
        }
    }
};
inline constexpr MaskPage maskPage;

// Positions 256 to 256 share the second byte: the page's words are XORed with it in every byte.
inline uint64_t pageHigh(uint64_t pagePosition) {
    return uint8_t(pagePosition >> 8) * 0x0101010101010101ull;
}

inline uint8_t maskByte(uint64_t q) {
    return uint8_t(q) ^ uint8_t(q >> 8);
}

} // namespace Driver::MaskPattern
