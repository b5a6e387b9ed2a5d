#include "cipher/BlockCipher.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Driver {
namespace {

using CipherCall = bool (BlockCipher::*)(const uint8_t*, uint8_t*, size_t);

bool eachUnit(BlockCipher& cipher, CipherCall call, const uint8_t* src, uint8_t* dst,
              size_t length) {
    const uint32_t unit = cipher.blockSize() ? cipher.blockSize() : 1;
    if (length % unit != 0)
        return false;
    bool ok = true;
    for (size_t at = 0; at < length; at += unit)
        ok = (cipher.*call)(src + at, dst + at, unit) && ok; // every unit is processed
    return ok;
}

bool applyRange(BlockCipher& cipher, CipherCall whole, CipherCall units, const uint8_t* src,
                uint8_t* dst, size_t length) {
    uint32_t unit = cipher.blockSize();
    if (unit == 0)
        unit = 1;
    if (length % unit != 0)
        return false;
    return (cipher.*(cipher.wholeBuffer ? whole : units))(src, dst, length);
}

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
constexpr MaskPage maskPage;

inline uint8_t maskByte(uint64_t q) {
    return uint8_t(q) ^ uint8_t(q >> 8);
}

} // namespace

bool BlockCipher::encryptUnits(const uint8_t* src, uint8_t* dst, size_t length) {
    return eachUnit(*this, &BlockCipher::encrypt, src, dst, length);
}

bool BlockCipher::decryptUnits(const uint8_t* src, uint8_t* dst, size_t length) {
    return eachUnit(*this, &BlockCipher::decrypt, src, dst, length);
}

bool encryptRange(BlockCipher& cipher, const uint8_t* src, uint8_t* dst, size_t length) {
    return applyRange(cipher, &BlockCipher::encrypt, &BlockCipher::encryptUnits, src, dst, length);
}

bool decryptRange(BlockCipher& cipher, const uint8_t* src, uint8_t* dst, size_t length) {
    return applyRange(cipher, &BlockCipher::decrypt, &BlockCipher::decryptUnits, src, dst, length);
}

// The mask of position q is low byte XOR second byte. Within a 256-byte page (aligned on
// position) the second byte is constant, so a page is the fixed 0..255 pattern XOR one byte,
// applied a word at a time.
void positionMask(uint8_t* data, uint64_t position, size_t length) {
    size_t i = 0;
    while (i < length && ((position + i) & 0xFF) != 0) {
        data[i] ^= maskByte(position + i);
        ++i;
    }
    for (; i + 256 <= length; i += 256) {
        uint64_t high = uint8_t((position + i) >> 8) * 0x0101010101010101ull;
        uint8_t* page = data + i;
        for (int w = 0; w < 32; ++w) {
            uint64_t v;
            std::memcpy(&v, page + w * 8, 8);
            v ^= maskPage.words[w] ^ high;
            std::memcpy(page + w * 8, &v, 8);
        }
    }
    for (; i < length; ++i)
        data[i] ^= maskByte(position + i);
}

bool sealSectors(BlockCipher& cipher, const uint8_t* plain, uint8_t* stored, uint64_t position,
                 size_t length) {
    if (!encryptRange(cipher, plain, stored, length))
        return false;
    positionMask(stored, position, length);
    return true;
}

namespace {

// Copies whole 16-byte lines with non-temporal stores where the processor has them.
void streamOut(const uint8_t* from, uint8_t* to, size_t length) {
#if defined(__SSE2__)
    if (reinterpret_cast<uintptr_t>(to) % 16 == 0) {
        size_t at = 0;
        for (; at + 16 <= length; at += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + at),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at)));
        std::memcpy(to + at, from + at, length - at);
        return;
    }
#endif
    std::memcpy(to, from, length);
}

void streamFence() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

} // namespace

bool sealSectorsForTransfer(BlockCipher& cipher, const uint8_t* plain, uint8_t* stored,
                            uint64_t position, size_t length) {
    uint32_t unit = cipher.blockSize() ? cipher.blockSize() : 1;
    if (length % unit != 0)
        return false;
    // A page is a multiple of every cipher's unit and fits the first-level cache.
    alignas(64) uint8_t page[4096];
    bool ok = true;
    for (size_t at = 0; at < length; at += sizeof(page)) {
        size_t n = length - at < sizeof(page) ? length - at : sizeof(page);
        ok = sealSectors(cipher, plain + at, page, position + at, n) && ok;
        streamOut(page, stored + at, n);
    }
    // The stores are visible to other processors, and to the transfer, before this returns.
    streamFence();
    return ok;
}

bool openSectors(BlockCipher& cipher, uint8_t* data, uint64_t position, size_t length) {
    uint32_t unit = cipher.blockSize() ? cipher.blockSize() : 1;
    if (length % unit != 0)
        return false; // refuse before masking so a rejected buffer stays as it was
    positionMask(data, position, length);
    return decryptRange(cipher, data, data, length);
}

} // namespace Driver
