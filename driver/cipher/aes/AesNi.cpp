// AES with the processor's AES instructions. Only these functions are compiled for them,
// so the rest of the library still runs on processors without.
#include "cipher/aes/AesBlocks.h"

#if QUORLIN_AES_INSTRUCTIONS

#include <immintrin.h>
#include <wmmintrin.h>

namespace Driver::AesDetail {

namespace {

// The blocks of a group are independent, so their rounds overlap in the pipeline.
template <int N, bool Decrypt>
__attribute__((target("aes,sse4.1"), always_inline)) inline void
cryptGroup(const __m128i* k, const uint8_t* src, uint8_t* dst) {
    // Each call runs N blocks side by side: the whitening key, 13 full rounds, then the final
    // round without MixColumns. Round keys use aligned loads, so the schedule must be 16-byte
    // aligned, while the data uses unaligned loads and stores.
    __m128i b[N];
    const __m128i first = _mm_load_si128(k);
    for (int i = 0; i < N; ++i)
        b[i] = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src) + i), first);
#pragma GCC unroll 13
    // aesdec applies InvMixColumns before adding the key, so the decrypt path needs the
    // equivalent-inverse schedule with its inner keys mixed.
    for (int r = 1; r < 14; ++r) {
        const __m128i key = _mm_load_si128(k + r);
        for (int i = 0; i < N; ++i)
            b[i] = Decrypt ? _mm_aesdec_si128(b[i], key) : _mm_aesenc_si128(b[i], key);
    }
    const __m128i last = _mm_load_si128(k + 14);
    for (int i = 0; i < N; ++i) {
        b[i] = Decrypt ? _mm_aesdeclast_si128(b[i], last) : _mm_aesenclast_si128(b[i], last);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst) + i, b[i]);
    }
}

template <bool Decrypt>
__attribute__((target("aes,sse4.1"))) void cryptBlocks(const uint32_t* keys, const uint8_t* src,
                                                       uint8_t* dst, size_t count) {
    const __m128i* k = reinterpret_cast<const __m128i*>(keys);
    size_t i = 0;
    // Blocks run in groups of eight, then singly for the rest; for example, 19 blocks run as two
    // groups of eight and three single blocks.
    for (; i + 8 <= count; i += 8)
        cryptGroup<8, Decrypt>(k, src + 16 * i, dst + 16 * i);
    for (; i < count; ++i)
        cryptGroup<1, Decrypt>(k, src + 16 * i, dst + 16 * i);
}

} // namespace

__attribute__((target("aes,sse4.1"))) void encryptBlockNi(const uint32_t* keys, const uint8_t* src,
                                                          uint8_t* dst) {
    // The single-block entry points use the same template with N = 1, so one block goes through
    // the same round sequence as a batch.
    cryptGroup<1, false>(reinterpret_cast<const __m128i*>(keys), src, dst);
}

__attribute__((target("aes,sse4.1"))) void decryptBlockNi(const uint32_t* keys, const uint8_t* src,
                                                          uint8_t* dst) {
    cryptGroup<1, true>(reinterpret_cast<const __m128i*>(keys), src, dst);
}

void encryptBlocksNi(const uint32_t* keys, const uint8_t* src, uint8_t* dst, size_t count) {
    cryptBlocks<false>(keys, src, dst, count);
}

void decryptBlocksNi(const uint32_t* keys, const uint8_t* src, uint8_t* dst, size_t count) {
    cryptBlocks<true>(keys, src, dst, count);
}

} // namespace Driver::AesDetail

#endif
