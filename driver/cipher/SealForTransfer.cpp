// The stored form for a buffer that goes to a device next. Each page is encrypted into a
// buffer that stays in the first-level cache, then masked on its way out with non-temporal
// stores: the target's lines are neither fetched first (they were just read by the previous
// transfer, from another processor) nor left dirty in this one's cache for the transfer.
#include "cipher/BlockCipher.h"
#include "cipher/CpuFeatures.h"
#include "cipher/MaskPattern.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Driver {
namespace {

using MaskPattern::maskPage;
using MaskPattern::pageHigh;

constexpr size_t ChunkBytes = 4096; // a multiple of every cipher's unit
constexpr size_t MaskPageBytes = 256;

#if defined(__x86_64__)
// Whole mask pages from the chunk to a 16-byte aligned target.
void maskOutNarrow(const uint8_t* from, uint8_t* to, uint64_t position, size_t length) {
    for (size_t at = 0; at < length; at += MaskPageBytes) {
        __m128i high = _mm_set1_epi64x(int64_t(pageHigh(position + at)));
        for (size_t v = 0; v < MaskPageBytes / 16; ++v) {
            __m128i mask = _mm_xor_si128(
                _mm_load_si128(reinterpret_cast<const __m128i*>(maskPage.words) + v), high);
            __m128i data = _mm_load_si128(reinterpret_cast<const __m128i*>(from + at + v * 16));
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + at + v * 16),
                             _mm_xor_si128(data, mask));
        }
    }
}

// The same for a 64-byte aligned target, a line per store.
__attribute__((target("avx512f"))) void maskOutWide(const uint8_t* from, uint8_t* to,
                                                    uint64_t position, size_t length) {
    for (size_t at = 0; at < length; at += MaskPageBytes) {
        __m512i high = _mm512_set1_epi64(int64_t(pageHigh(position + at)));
        for (size_t v = 0; v < MaskPageBytes / 64; ++v) {
            __m512i mask = _mm512_xor_si512(_mm512_load_si512(maskPage.words + v * 8), high);
            __m512i data = _mm512_load_si512(from + at + v * 64);
            _mm512_stream_si512(reinterpret_cast<__m512i*>(to + at + v * 64),
                                _mm512_xor_si512(data, mask));
        }
    }
}
#endif

// Masks the encrypted chunk and puts it at the target: streamed when the position, length
// and target allow whole aligned mask pages, else masked in the chunk and copied.
void maskOut(uint8_t* chunk, uint8_t* to, uint64_t position, size_t length, bool wide) {
#if defined(__x86_64__)
    const auto address = reinterpret_cast<uintptr_t>(to);
    if (position % MaskPageBytes == 0 && length % MaskPageBytes == 0) {
        if (wide && address % 64 == 0)
            return maskOutWide(chunk, to, position, length);
        if (address % 16 == 0)
            return maskOutNarrow(chunk, to, position, length);
    }
#else
    (void)wide;
#endif
    positionMask(chunk, position, length);
    std::memcpy(to, chunk, length);
}

} // namespace

bool sealSectorsForTransfer(BlockCipher& cipher, const uint8_t* plain, uint8_t* stored,
                            uint64_t position, size_t length) {
    uint32_t unit = cipher.blockSize() ? cipher.blockSize() : 1;
    if (length % unit != 0)
        return false;
    const bool wide = CpuFeatures::hasAvx512();
    alignas(64) uint8_t chunk[ChunkBytes];
    bool ok = true;
    for (size_t at = 0; at < length && ok; at += ChunkBytes) {
        size_t n = length - at < ChunkBytes ? length - at : ChunkBytes;
        ok = encryptRange(cipher, plain + at, chunk, n);
        if (ok)
            maskOut(chunk, stored + at, position + at, n, wide);
    }
#if defined(__x86_64__)
    // The stores are visible to other processors, and to the transfer, before this returns.
    _mm_sfence();
#endif
    return ok;
}

} // namespace Driver
