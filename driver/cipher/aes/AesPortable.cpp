// Table-driven AES for processors without AES instructions.
#include "cipher/ByteOrder.h"
#include "cipher/aes/AesBlocks.h"
#include "cipher/aes/AesTables.h"

#include <cstring>

namespace Driver::AesDetail {
namespace {

// b0 to b3 pick rows 0 to 3 of a little-endian state column.
inline uint8_t b0(uint32_t v) {
    return uint8_t(v);
}
inline uint8_t b1(uint32_t v) {
    return uint8_t(v >> 8);
}
inline uint8_t b2(uint32_t v) {
    return uint8_t(v >> 16);
}
inline uint8_t b3(uint32_t v) {
    return uint8_t(v >> 24);
}

constexpr int Rounds = 14;

} // namespace

void encryptBlockPortable(const uint32_t* k, const uint8_t* src, uint8_t* dst) {
    const auto& te = tables.te;
    const uint8_t* s = tables.sbox;
    // This is the initial AddRoundKey. Each later round advances k by four words, so after the 13
    // loop rounds and the step before the final round, k points at words 56 to 59, the last round
    // key.
    uint32_t s0 = loadLe32(src) ^ k[0];
    uint32_t s1 = loadLe32(src + 4) ^ k[1];
    uint32_t s2 = loadLe32(src + 8) ^ k[2];
    uint32_t s3 = loadLe32(src + 12) ^ k[3];
    for (int r = 1; r < Rounds; ++r) {
        k += 4;
        // ShiftRows: row i of column c comes from column c + i.
        uint32_t t0 = te[0][b0(s0)] ^ te[1][b1(s1)] ^ te[2][b2(s2)] ^ te[3][b3(s3)] ^ k[0];
        uint32_t t1 = te[0][b0(s1)] ^ te[1][b1(s2)] ^ te[2][b2(s3)] ^ te[3][b3(s0)] ^ k[1];
        uint32_t t2 = te[0][b0(s2)] ^ te[1][b1(s3)] ^ te[2][b2(s0)] ^ te[3][b3(s1)] ^ k[2];
        uint32_t t3 = te[0][b0(s3)] ^ te[1][b1(s0)] ^ te[2][b2(s1)] ^ te[3][b3(s2)] ^ k[3];
        s0 = t0, s1 = t1, s2 = t2, s3 = t3;
    }
    k += 4;
    // The final round has no MixColumns, so it substitutes each byte through the S-box and
    // reassembles the shifted rows directly instead of using te.
    auto last = [s](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        return uint32_t(s[b0(a)]) | uint32_t(s[b1(b)]) << 8 | uint32_t(s[b2(c)]) << 16 |
               uint32_t(s[b3(d)]) << 24;
    };
    // Output column 0 takes row 0 from s0, row 1 from s1, row 2 from s2 and row 3 from s3, which
    // is ShiftRows for that column.
    storeLe32(dst, last(s0, s1, s2, s3) ^ k[0]);
    storeLe32(dst + 4, last(s1, s2, s3, s0) ^ k[1]);
    storeLe32(dst + 8, last(s2, s3, s0, s1) ^ k[2]);
    storeLe32(dst + 12, last(s3, s0, s1, s2) ^ k[3]);
}

void decryptBlockPortable(const uint32_t* k, const uint8_t* src, uint8_t* dst) {
    const auto& td = tables.td;
    const uint8_t* s = tables.inverse;
    // k must be the equivalent-inverse schedule, because td applies InvMixColumns after
    // InvSubBytes, so the round key added afterwards has to be mixed as well.
    uint32_t s0 = loadLe32(src) ^ k[0];
    uint32_t s1 = loadLe32(src + 4) ^ k[1];
    uint32_t s2 = loadLe32(src + 8) ^ k[2];
    uint32_t s3 = loadLe32(src + 12) ^ k[3];
    for (int r = 1; r < Rounds; ++r) {
        k += 4;
        // InvShiftRows: row i of column c comes from column c - i.
        uint32_t t0 = td[0][b0(s0)] ^ td[1][b1(s3)] ^ td[2][b2(s2)] ^ td[3][b3(s1)] ^ k[0];
        uint32_t t1 = td[0][b0(s1)] ^ td[1][b1(s0)] ^ td[2][b2(s3)] ^ td[3][b3(s2)] ^ k[1];
        uint32_t t2 = td[0][b0(s2)] ^ td[1][b1(s1)] ^ td[2][b2(s0)] ^ td[3][b3(s3)] ^ k[2];
        uint32_t t3 = td[0][b0(s3)] ^ td[1][b1(s2)] ^ td[2][b2(s1)] ^ td[3][b3(s0)] ^ k[3];
        s0 = t0, s1 = t1, s2 = t2, s3 = t3;
    }
    k += 4;
    auto last = [s](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        return uint32_t(s[b0(a)]) | uint32_t(s[b1(b)]) << 8 | uint32_t(s[b2(c)]) << 16 |
               uint32_t(s[b3(d)]) << 24;
    };
    // Column 0 takes row 1 from s3 and row 3 from s1, the inverse shift, and each byte goes
    // through the inverse S-box.
    storeLe32(dst, last(s0, s3, s2, s1) ^ k[0]);
    storeLe32(dst + 4, last(s1, s0, s3, s2) ^ k[1]);
    storeLe32(dst + 8, last(s2, s1, s0, s3) ^ k[2]);
    storeLe32(dst + 12, last(s3, s2, s1, s0) ^ k[3]);
}

} // namespace Driver::AesDetail
