// Internal to the AES files: the block functions of each path and the key expansion.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#define QUORLIN_AES_INSTRUCTIONS 1
#else
#define QUORLIN_AES_INSTRUCTIONS 0
#endif

namespace Driver::AesDetail {

// Both schedules hold 60 little-endian column words (15 round keys).
void expandKey(const uint8_t key[32], uint32_t encryptKeys[60], uint32_t decryptKeys[60]);

void encryptBlockPortable(const uint32_t* keys, const uint8_t* src, uint8_t* dst);
void decryptBlockPortable(const uint32_t* keys, const uint8_t* src, uint8_t* dst);

#if QUORLIN_AES_INSTRUCTIONS
// Keys must be 16-byte aligned.
void encryptBlockNi(const uint32_t* keys, const uint8_t* src, uint8_t* dst);
void decryptBlockNi(const uint32_t* keys, const uint8_t* src, uint8_t* dst);
// count blocks, eight in flight at a time.
void encryptBlocksNi(const uint32_t* keys, const uint8_t* src, uint8_t* dst, size_t count);
void decryptBlocksNi(const uint32_t* keys, const uint8_t* src, uint8_t* dst, size_t count);
// count blocks, 32 in flight at a time in 512-bit registers (needs AVX-512 and VAES).
void encryptBlocksWide(const uint32_t* keys, const uint8_t* src, uint8_t* dst, size_t count);
void decryptBlocksWide(const uint32_t* keys, const uint8_t* src, uint8_t* dst, size_t count);
#endif

} // namespace Driver::AesDetail
