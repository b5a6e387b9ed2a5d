// AES with the processor's AES instructions. Only these functions are compiled for them,
// so the rest of the library still runs on processors without.
#include "cipher/aes/AesBlocks.h"

#if QUORLIN_AES_INSTRUCTIONS

#include <immintrin.h>
#include <wmmintrin.h>

namespace Driver::AesDetail {

__attribute__((target("aes,sse4.1"))) void encryptBlockNi(const uint32_t* keys, const uint8_t* src,
                                                          uint8_t* dst) {
    const __m128i* k = reinterpret_cast<const __m128i*>(keys);
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    b = _mm_xor_si128(b, _mm_load_si128(k));
#pragma GCC unroll 13
    for (int r = 1; r < 14; ++r)
        b = _mm_aesenc_si128(b, _mm_load_si128(k + r));
    b = _mm_aesenclast_si128(b, _mm_load_si128(k + 14));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), b);
}

__attribute__((target("aes,sse4.1"))) void decryptBlockNi(const uint32_t* keys, const uint8_t* src,
                                                          uint8_t* dst) {
    const __m128i* k = reinterpret_cast<const __m128i*>(keys);
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    b = _mm_xor_si128(b, _mm_load_si128(k));
#pragma GCC unroll 13
    for (int r = 1; r < 14; ++r)
        b = _mm_aesdec_si128(b, _mm_load_si128(k + r));
    b = _mm_aesdeclast_si128(b, _mm_load_si128(k + 14));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), b);
}

} // namespace Driver::AesDetail

#endif
