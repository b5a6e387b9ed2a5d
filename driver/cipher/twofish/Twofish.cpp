/*
 * Implements Twofish with a 32-byte key. setKey derives 40 subkeys and four key-dependent tables
 * that map each byte value straight to a 32-bit word, with the MDS multiply already folded in.
 * Encryption and decryption then need only table lookups, adds and rotations per round. The
 * key-independent q boxes and MDS column tables are built once, on the first setKey, and shared by
 * all objects. encrypt and decrypt refuse to run until a key is set, and they handle four 16-byte
 * blocks at a time before the remaining single blocks.
 */
#include "cipher/ByteOrder.h"
#include "cipher/twofish/Twofish.h"

#include "cipher/SecureWipe.h"
#include "shared/CipherIds.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace Driver {
namespace {

// The nibble permutations t0..t3 from which q0 and q1 are built.
constexpr uint8_t QNibbles[2][4][16] = {
    {
        {0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
        {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
        {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
        {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA},
    },
    {
        {0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
        {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
        {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
        {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA},
    },
};

// Which q box each stage of h applies to each byte position, innermost stage first.
// Between stages the byte of list word L3, L2, L1, L0 (in that order) is added.
constexpr uint8_t QOrder[4][5] = {
    {1, 1, 0, 0, 1},
    {0, 1, 1, 0, 0},
    {0, 0, 0, 1, 1},
    {1, 0, 1, 1, 0},
};

// Reed-Solomon code that folds each 8 key bytes into one word of the S list.
constexpr uint8_t ReedSolomon[4][8] = {
    {0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
    {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
    {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
    {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03},
};
// gfMultiply XORs this in whenever a doubling reaches bit 8, keeping products below 256.
constexpr unsigned ReedSolomonPoly = 0x14D;

constexpr uint8_t Mds[4][4] = {
    {0x01, 0xEF, 0x5B, 0x5B},
    {0x5B, 0xEF, 0xEF, 0x01},
    {0xEF, 0x5B, 0x01, 0xEF},
    {0xEF, 0x01, 0xEF, 0x5B},
};
constexpr unsigned MdsPoly = 0x169;

uint8_t gfMultiply(uint8_t a, uint8_t b, unsigned poly) {
    // In this shift-and-add multiply, each set bit of b XORs in the current x, and x is doubled
    // and reduced each step. For example, a = 0x80 and b = 2 with poly 0x169 doubles x to 0x100,
    // reduces it to 0x69, and returns 0x69.
    unsigned x = a, product = 0;
    for (; b != 0; b >>= 1) {
        if (b & 1)
            product ^= x;
        x <<= 1;
        if (x & 0x100)
            x ^= poly;
    }
    return uint8_t(product);
}

uint8_t nibbleRotate(uint8_t x) {
    // Rotates a 4-bit value right by one: 0b0001 becomes 0b1000.
    return uint8_t((x >> 1 | x << 3) & 0xF);
}

uint8_t permute(const uint8_t (&t)[4][16], uint8_t x) {
    // The byte is split into high nibble a and low nibble b. They are mixed and looked up in t[0]
    // and t[1], mixed again and looked up in t[3] and t[2]. t[3]'s result becomes the high nibble
    // of the output.
    uint8_t a = x >> 4, b = x & 0xF;
    uint8_t a1 = a ^ b, b1 = a ^ nibbleRotate(b) ^ ((a << 3) & 0xF);
    uint8_t a2 = t[0][a1], b2 = t[1][b1];
    uint8_t a3 = a2 ^ b2, b3 = a2 ^ nibbleRotate(b2) ^ ((a2 << 3) & 0xF);
    return uint8_t(t[3][b3] << 4 | t[2][a3]);
}

// Key-independent: q0, q1 and each MDS column times every byte value.
struct FixedTables {
    uint8_t q[2][256];
    // mds[column][y] packs column entry r times y into byte r of the word, so XORing four of these
    // words gives the matrix product.
    uint32_t mds[4][256];

    FixedTables() {
        for (int box = 0; box < 2; ++box)
            for (int x = 0; x < 256; ++x)
                q[box][x] = permute(QNibbles[box], uint8_t(x));
        for (int column = 0; column < 4; ++column) {
            for (int y = 0; y < 256; ++y) {
                uint32_t word = 0;
                for (int row = 0; row < 4; ++row)
                    word |= uint32_t(gfMultiply(Mds[row][column], uint8_t(y), MdsPoly)) << 8 * row;
                mds[column][y] = word;
            }
        }
    }
};

// Built by the first key set-up; the language guarantees one construction across threads.
const FixedTables& fixedTables() {
    static const FixedTables tables;
    return tables;
}

inline uint8_t byteOf(uint32_t word, int position) {
    return uint8_t(word >> 8 * position);
}

// The S-box part of h for one byte position, with list words list[0..3] = L0..L3.
uint8_t hByte(const FixedTables& t, int position, uint8_t y, const uint32_t (&list)[4]) {
    for (int stage = 0; stage < 4; ++stage)
        y = t.q[QOrder[position][stage]][y] ^ byteOf(list[3 - stage], position);
    return t.q[QOrder[position][4]][y];
}

uint32_t h(const FixedTables& t, uint32_t x, const uint32_t (&list)[4]) {
    uint32_t z = 0;
    for (int position = 0; position < 4; ++position)
        z ^= t.mds[position][hByte(t, position, byteOf(x, position), list)];
    return z;
}

using SBoxes = const uint32_t (*)[256];

inline uint32_t g0(SBoxes s, uint32_t x) {
    // s is the key-dependent m_sbox, so g needs four lookups and no q or MDS work per round.
    return s[0][x & 0xFF] ^ s[1][(x >> 8) & 0xFF] ^ s[2][(x >> 16) & 0xFF] ^ s[3][x >> 24];
}

// g of x rotated left by 8, without the rotation.
inline uint32_t g1(SBoxes s, uint32_t x) {
    // rotl by 8 moves byte 3 to byte 0 and each other byte up one place, so s[0] takes x >> 24 and
    // s[1] takes byte 0.
    return s[0][x >> 24] ^ s[1][x & 0xFF] ^ s[2][(x >> 8) & 0xFF] ^ s[3][(x >> 16) & 0xFF];
}

// N blocks side by side so their table loads overlap. Words a, b, c, d of each block;
// two rounds per step, so the halves never need swapping.
template <int N> inline void encryptBlocks(SBoxes s, const uint32_t* k, uint32_t (&w)[N][4]) {
    for (int j = 0; j < N; ++j)
        for (int i = 0; i < 4; ++i)
            w[j][i] ^= k[i];
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) {
        // Round subkeys start at 8, four per two-round step; step 7 uses 36 to 39, the last of the
        // 40.
        const uint32_t* rk = k + 8 + 4 * r;
        for (int j = 0; j < N; ++j) {
            uint32_t t0 = g0(s, w[j][0]), t1 = g1(s, w[j][1]);
            w[j][2] = std::rotr(w[j][2] ^ (t0 + t1 + rk[0]), 1);
            w[j][3] = std::rotl(w[j][3], 1) ^ (t0 + 2 * t1 + rk[1]);
        }
        for (int j = 0; j < N; ++j) {
            uint32_t t0 = g0(s, w[j][2]), t1 = g1(s, w[j][3]);
            w[j][0] = std::rotr(w[j][0] ^ (t0 + t1 + rk[2]), 1);
            w[j][1] = std::rotl(w[j][1], 1) ^ (t0 + 2 * t1 + rk[3]);
        }
    }
    for (int j = 0; j < N; ++j) {
        // Output whitening uses subkeys 4 to 7 and also puts c and d in front, undoing the last
        // round's swap.
        uint32_t a = w[j][0], b = w[j][1];
        w[j][0] = w[j][2] ^ k[4];
        w[j][1] = w[j][3] ^ k[5];
        w[j][2] = a ^ k[6];
        w[j][3] = b ^ k[7];
    }
}

template <int N> inline void decryptBlocks(SBoxes s, const uint32_t* k, uint32_t (&w)[N][4]) {
    // The steps mirror encryption exactly. Output whitening and the swap are undone first, then
    // the steps run from 7 down to 0 with the second half-step first and each rotation inverted,
    // and input whitening is removed last.
    for (int j = 0; j < N; ++j) {
        uint32_t c = w[j][0], d = w[j][1];
        w[j][0] = w[j][2] ^ k[6];
        w[j][1] = w[j][3] ^ k[7];
        w[j][2] = c ^ k[4];
        w[j][3] = d ^ k[5];
    }
#pragma GCC unroll 8
    for (int r = 7; r >= 0; --r) {
        const uint32_t* rk = k + 8 + 4 * r;
        for (int j = 0; j < N; ++j) {
            uint32_t t0 = g0(s, w[j][2]), t1 = g1(s, w[j][3]);
            w[j][0] = std::rotl(w[j][0], 1) ^ (t0 + t1 + rk[2]);
            w[j][1] = std::rotr(w[j][1] ^ (t0 + 2 * t1 + rk[3]), 1);
        }
        for (int j = 0; j < N; ++j) {
            uint32_t t0 = g0(s, w[j][0]), t1 = g1(s, w[j][1]);
            w[j][2] = std::rotl(w[j][2], 1) ^ (t0 + t1 + rk[0]);
            w[j][3] = std::rotr(w[j][3] ^ (t0 + 2 * t1 + rk[1]), 1);
        }
    }
    for (int j = 0; j < N; ++j)
        for (int i = 0; i < 4; ++i)
            w[j][i] ^= k[i];
}

template <bool Decrypt, int N>
inline void cryptGroup(SBoxes s, const uint32_t* k, const uint8_t* src, uint8_t* dst) {
    uint32_t w[N][4];
    // Every word of every block is loaded before any is stored, so src may equal dst.
    for (int j = 0; j < N; ++j)
        for (int i = 0; i < 4; ++i)
            w[j][i] = loadLe32(src + 16 * j + 4 * i);
    if constexpr (Decrypt)
        decryptBlocks<N>(s, k, w);
    else
        encryptBlocks<N>(s, k, w);
    for (int j = 0; j < N; ++j)
        for (int i = 0; i < 4; ++i)
            storeLe32(dst + 16 * j + 4 * i, w[j][i]);
}

template <bool Decrypt>
void cryptBuffer(SBoxes s, const uint32_t* k, const uint8_t* src, uint8_t* dst, size_t length) {
    constexpr size_t Lanes = 4;
    // 4 blocks of 16 bytes make a 64-byte group. For 80 bytes, one group covers bytes 0 to 63 and
    // one single block covers 64 to 79.
    constexpr size_t Group = Lanes * Twofish::BlockBytes;
    size_t at = 0;
    for (; at + Group <= length; at += Group)
        cryptGroup<Decrypt, Lanes>(s, k, src + at, dst + at);
    // This relies on length being a multiple of 16, which encrypt and decrypt check before
    // calling.
    for (; at < length; at += Twofish::BlockBytes)
        cryptGroup<Decrypt, 1>(s, k, src + at, dst + at);
}

} // namespace

Twofish::Twofish() : BlockCipher(CipherIds::Twofish256, true, KeySize) {}

Twofish::~Twofish() {
    // The key-derived tables are wiped so they do not stay in freed memory.
    secureWipe(m_sbox, sizeof(m_sbox));
    secureWipe(m_subkeys, sizeof(m_subkeys));
}

bool Twofish::setKey(const uint8_t* key, uint32_t length) {
    // On rejection an earlier key, if any, stays in effect.
    if (key == nullptr || length == 0)
        return false;
    const FixedTables& t = fixedTables();

    KeyBytes<KeySize> padded;
    // Only the first 32 bytes of a longer key are used.
    std::memcpy(padded.data(), key, std::min(length, KeySize));
    uint32_t words[8];
    for (int i = 0; i < 8; ++i)
        words[i] = loadLe32(padded.data() + 4 * i);
    // Even and odd key words feed the subkey h calls separately.
    uint32_t even[4] = {words[0], words[2], words[4], words[6]};
    uint32_t odd[4] = {words[1], words[3], words[5], words[7]};

    // S list for g: S3 first, so L0 = S3 ... L3 = S0.
    uint32_t sList[4];
    for (int i = 0; i < 4; ++i) {
        uint32_t word = 0;
        for (int row = 0; row < 4; ++row) {
            uint8_t acc = 0;
            for (int col = 0; col < 8; ++col)
                acc ^= gfMultiply(ReedSolomon[row][col], padded[8 * i + col], ReedSolomonPoly);
            word |= uint32_t(acc) << 8 * row;
        }
        sList[3 - i] = word;
    }

    constexpr uint32_t Rho = 0x01010101;
    for (uint32_t i = 0; i < 20; ++i) {
        // Rho repeats a byte across all four bytes, so for i = 1, h gets 0x02020202 for a and
        // 0x03030303 for b.
        uint32_t a = h(t, 2 * i * Rho, even);
        uint32_t b = std::rotl(h(t, (2 * i + 1) * Rho, odd), 8);
        m_subkeys[2 * i] = a + b;
        m_subkeys[2 * i + 1] = std::rotl(a + 2 * b, 9);
    }
    for (int position = 0; position < 4; ++position)
        for (int x = 0; x < 256; ++x)
            m_sbox[position][x] = t.mds[position][hByte(t, position, uint8_t(x), sList)];

    secureWipe(words, sizeof(words));
    secureWipe(even, sizeof(even));
    secureWipe(odd, sizeof(odd));
    secureWipe(sList, sizeof(sList));
    // This is set only after both tables are complete.
    m_keyed = true;
    return true;
}

bool Twofish::encrypt(const uint8_t* src, uint8_t* dst, size_t length) {
    // A zero length passes this check and writes nothing.
    if (!m_keyed || length % BlockBytes != 0)
        return false;
    cryptBuffer<false>(m_sbox, m_subkeys, src, dst, length);
    return true;
}

bool Twofish::decrypt(const uint8_t* src, uint8_t* dst, size_t length) {
    if (!m_keyed || length % BlockBytes != 0)
        return false;
    cryptBuffer<true>(m_sbox, m_subkeys, src, dst, length);
    return true;
}

} // namespace Driver
