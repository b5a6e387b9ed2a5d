// Internal to the AES files: the S-boxes and the round tables, built at compile time.
#pragma once

#include <cstdint>

namespace Driver::AesDetail {

constexpr uint8_t xtime(uint8_t x) {
    return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1B : 0));
}

constexpr uint8_t gfMul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    while (b) {
        if (b & 1)
            r ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return r;
}

constexpr uint32_t column(uint8_t r0, uint8_t r1, uint8_t r2, uint8_t r3) {
    return uint32_t(r0) | uint32_t(r1) << 8 | uint32_t(r2) << 16 | uint32_t(r3) << 24;
}

constexpr uint32_t rotl(uint32_t v, int n) {
    return (v << n) | (v >> (32 - n));
}

// State columns are little-endian words: row r of a column is byte r.
// te[r][x]: MixColumns of S(x) standing in row r; td[r][x]: InvMixColumns of S^-1(x).
struct Tables {
    uint8_t sbox[256] = {};
    uint8_t inverse[256] = {};
    uint32_t te[4][256] = {};
    uint32_t td[4][256] = {};
};

constexpr uint8_t rotl8(uint8_t v, int n) {
    return uint8_t((v << n) | (v >> (8 - n)));
}

constexpr Tables makeTables() {
    Tables t;
    // Walk the multiplicative group with generator 3 and its inverse at the same time.
    uint8_t p = 1, q = 1;
    do {
        p = uint8_t(p ^ xtime(p));
        q = uint8_t(q ^ (q << 1));
        q = uint8_t(q ^ (q << 2));
        q = uint8_t(q ^ (q << 4));
        if (q & 0x80)
            q ^= 0x09;
        uint8_t affine = uint8_t(q ^ rotl8(q, 1) ^ rotl8(q, 2) ^ rotl8(q, 3) ^ rotl8(q, 4));
        t.sbox[p] = uint8_t(affine ^ 0x63);
    } while (p != 1);
    t.sbox[0] = 0x63;
    for (int x = 0; x < 256; ++x)
        t.inverse[t.sbox[x]] = uint8_t(x);
    for (int x = 0; x < 256; ++x) {
        uint8_t s = t.sbox[x];
        uint8_t v = t.inverse[x];
        uint32_t e = column(gfMul(s, 2), s, s, gfMul(s, 3));
        uint32_t d = column(gfMul(v, 14), gfMul(v, 9), gfMul(v, 13), gfMul(v, 11));
        for (int r = 0; r < 4; ++r) {
            t.te[r][x] = r ? rotl(e, 8 * r) : e;
            t.td[r][x] = r ? rotl(d, 8 * r) : d;
        }
    }
    return t;
}

inline constexpr Tables tables = makeTables();

static_assert(tables.sbox[0x00] == 0x63 && tables.sbox[0x53] == 0xED && tables.sbox[0xFF] == 0x16);
static_assert(tables.inverse[0x63] == 0x00 && tables.inverse[0x16] == 0xFF);

} // namespace Driver::AesDetail
