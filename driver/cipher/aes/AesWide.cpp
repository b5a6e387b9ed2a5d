// AES with the 512-bit forms of the AES instructions: four blocks per instruction. Compiled
// for them alone; chosen at run time like the 128-bit path.
#include "cipher/aes/AesBlocks.h"

#if QUORLIN_AES_INSTRUCTIONS

#include <immintrin.h>

namespace Driver::AesDetail {

namespace {

// N registers of four blocks each; independent, so their rounds overlap in the pipeline.
template <int N, bool Decrypt>
__attribute__((target("avx512f,vaes"), always_inline)) inline void
cryptWideGroup(const __m512i* k, const uint8_t* src, uint8_t* dst) {
    __m512i b[N];
    for (int i = 0; i < N; ++i)
        b[i] = _mm512_xor_si512(_mm512_loadu_si512(src + 64 * i), k[0]);
#pragma GCC unroll 13
    for (int r = 1; r < 14; ++r) {
        for (int i = 0; i < N; ++i)
            b[i] = Decrypt ? _mm512_aesdec_epi128(b[i], k[r]) : _mm512_aesenc_epi128(b[i], k[r]);
    }
    for (int i = 0; i < N; ++i) {
        b[i] =
            Decrypt ? _mm512_aesdeclast_epi128(b[i], k[14]) : _mm512_aesenclast_epi128(b[i], k[14]);
        _mm512_storeu_si512(dst + 64 * i, b[i]);
    }
}

template <bool Decrypt>
__attribute__((target("avx512f,vaes"))) size_t cryptWide(const uint32_t* keys, const uint8_t* src,
                                                         uint8_t* dst, size_t count) {
    __m512i k[15];
    for (int r = 0; r < 15; ++r)
        k[r] = _mm512_maskz_broadcast_i32x4(
            0xFFFF, _mm_load_si128(reinterpret_cast<const __m128i*>(keys) + r));
    size_t i = 0;
    for (; i + 32 <= count; i += 32)
        cryptWideGroup<8, Decrypt>(k, src + 16 * i, dst + 16 * i);
    for (; i + 4 <= count; i += 4)
        cryptWideGroup<1, Decrypt>(k, src + 16 * i, dst + 16 * i);
    return i;
}

} // namespace

void encryptBlocksWide(const uint32_t* keys, const uint8_t* src, uint8_t* dst, size_t count) {
    size_t done = cryptWide<false>(keys, src, dst, count);
    if (done < count)
        encryptBlocksNi(keys, src + 16 * done, dst + 16 * done, count - done);
}

void decryptBlocksWide(const uint32_t* keys, const uint8_t* src, uint8_t* dst, size_t count) {
    size_t done = cryptWide<true>(keys, src, dst, count);
    if (done < count)
        decryptBlocksNi(keys, src + 16 * done, dst + 16 * done, count - done);
}

} // namespace Driver::AesDetail

#endif
