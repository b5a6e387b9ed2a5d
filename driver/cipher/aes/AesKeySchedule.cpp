/*
 * Expands a 32-byte AES key into the 60-word encryption schedule, then derives the decryption
 * schedule of the equivalent inverse cipher from it, in which the inner round keys pass through
 * InvMixColumns.
 */
#include "cipher/aes/AesBlocks.h"
#include "cipher/aes/AesTables.h"

namespace Driver::AesDetail {
namespace {

uint32_t subWord(uint32_t w) {
    return column(tables.sbox[w & 0xFF], tables.sbox[(w >> 8) & 0xFF],
                  tables.sbox[(w >> 16) & 0xFF], tables.sbox[w >> 24]);
}

uint32_t invMixColumn(uint32_t w) {
    uint8_t a[4] = {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
    uint8_t r[4];
    for (int i = 0; i < 4; ++i)
        r[i] = gfMul(a[i], 14) ^ gfMul(a[(i + 1) & 3], 11) ^ gfMul(a[(i + 2) & 3], 13) ^
               gfMul(a[(i + 3) & 3], 9);
    return column(r[0], r[1], r[2], r[3]);
}

uint32_t load32le(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

void expandKey(const uint8_t key[32], uint32_t encryptKeys[60], uint32_t decryptKeys[60]) {
    uint32_t* w = encryptKeys;
    for (int i = 0; i < 8; ++i)
        w[i] = load32le(key + 4 * i);
    uint8_t rcon = 1;
    for (int i = 8; i < 60; ++i) {
        uint32_t t = w[i - 1];
        if (i % 8 == 0) {
            // Every eighth word gets RotWord, SubWord and the round constant. rcon doubles through
            // 1, 2, 4 up to 64 over the seven steps at i = 8 to 56, so xtime never has to reduce.
            t = subWord((t >> 8) | (t << 24)) ^ rcon; // RotWord moves byte 0 to the top
            rcon = xtime(rcon);
        } else if (i % 8 == 4) {
            // Words at i mod 8 == 4 get SubWord alone, a step used only for 256-bit keys.
            t = subWord(t);
        }
        w[i] = w[i - 8] ^ t;
    }
    // Equivalent inverse cipher: round keys in reverse, the inner ones through InvMixColumns.
    for (int round = 0; round <= 14; ++round) {
        // Example: decrypt round 0 takes encrypt words 56 to 59 unchanged, and round 1 takes words
        // 52 to 55 through invMixColumn.
        const uint32_t* from = encryptKeys + 4 * (14 - round);
        uint32_t* to = decryptKeys + 4 * round;
        for (int c = 0; c < 4; ++c)
            to[c] = (round == 0 || round == 14) ? from[c] : invMixColumn(from[c]);
    }
}

} // namespace Driver::AesDetail
