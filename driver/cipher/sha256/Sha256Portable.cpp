/*
 * Scalar SHA-256 compression for processors without the SHA instructions. Each 64-byte block is
 * read as sixteen big-endian words and widened to a 64-word schedule. The block then runs 64
 * rounds on copies of the eight state words, and those copies are added back into the state, so
 * each block chains into the next. It takes only a whole number of blocks, with no length or
 * padding.
 */
#include "cipher/ByteOrder.h"
#include "cipher/SecureWipe.h"
#include "cipher/sha256/Sha256Blocks.h"

namespace Driver::Sha256Detail {
namespace {

inline uint32_t rotr(uint32_t v, int n) {
    // n must stay within 1..31, because a shift by 32 on a 32-bit value is undefined; every call
    // here passes a constant in that range.
    return (v >> n) | (v << (32 - n));
}

} // namespace

void compressPortable(uint32_t state[8], const uint8_t* blocks, size_t count) {
    uint32_t w[64];
    for (; count > 0; --count, blocks += 64) {
        for (int t = 0; t < 16; ++t)
            w[t] = loadBe32(blocks + 4 * t);
        for (int t = 16; t < 64; ++t) {
            uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
            uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
            w[t] = w[t - 16] + s0 + w[t - 7] + s1;
        }
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int t = 0; t < 64; ++t) {
            uint32_t s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
            uint32_t ch = (e & f) ^ (~e & g);
            uint32_t t1 = h + s1 + ch + RoundConstants[t] + w[t];
            uint32_t s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
            uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
            uint32_t t2 = s0 + maj;
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // Adding the working variables back wraps mod 2^32; this feed-forward is what links one
        // block's result to the next block.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
    secureWipe(w, sizeof w); // the schedule is derived from what may be a password
}

} // namespace Driver::Sha256Detail
