/*
 * Implements GOST 28147-89 on 64-bit blocks with little-endian halves, in a simple mode, a gamma
 * mode and a gamma-with-feedback mode fixed at construction. setKey must run first, and encrypt
 * and decrypt refuse to run until it has. It builds the forward and reverse 32-word key sequences
 * and precomputes the key-only gamma blocks that each gamma-mode call starts from. Simple mode
 * runs either sequence through the Feistel block function. Both gamma modes use only the forward
 * sequence and XOR its output into the data.
 */
#include "cipher/gost/Gost.h"

#include "cipher/ByteOrder.h"
#include "cipher/SecureWipe.h"
#include "cipher/gost/GostTable.h"
#include "shared/CipherIds.h"

#include <array>
#include <cstring>

namespace Driver {
namespace {

constexpr uint32_t rotl11(uint32_t v) {
    return (v << 11) | (v >> 21);
}

// Substitution of byte i followed by the 11-bit rotation, one table per byte position.
// Row 3 is zero, so its table would be all zeros and is left out.
struct RoundTables {
    uint32_t t[3][256];
    // These tables are built at compile time. Because rotation distributes over XOR, XORing the
    // three substituted-and-rotated bytes equals substituting the whole word and then rotating it.
    constexpr RoundTables() : t{} {
        for (int row = 0; row < 3; ++row)
            for (int b = 0; b < 256; ++b)
                t[row][b] = rotl11(uint32_t(GostSubstitution[row][b]) << (8 * row));
    }
};
constexpr RoundTables tables;

static_assert([] {
    for (int b = 0; b < 256; ++b)
        if (GostSubstitution[3][b] != 0)
            return false;
    return true;
}());

inline uint32_t roundFunction(uint32_t t) {
    // t is the half plus the round key modulo 2^32, and its top byte is not looked up because row
    // 3 always yields zero.
    return tables.t[0][t & 0xFF] ^ tables.t[1][(t >> 8) & 0xFF] ^ tables.t[2][(t >> 16) & 0xFF];
}

// E(sequence, w0, w1): 32 Feistel rounds, no swap after the last; returns (b, a).
inline void blockFunction(const uint32_t* keys, uint32_t& w0, uint32_t& w1) {
    uint32_t a = w0, b = w1;
    for (int i = 0; i < 32; i += 2) {
        b ^= roundFunction(a + keys[i]);
        a ^= roundFunction(b + keys[i + 1]);
    }
    w0 = b;
    w1 = a;
}

// Four independent blocks at once: the lookups of one round hide each other's latency.
inline void blockFunction4(const uint32_t* keys, uint32_t* w) {
    uint32_t a0 = w[0], b0 = w[1], a1 = w[2], b1 = w[3], a2 = w[4], b2 = w[5], a3 = w[6], b3 = w[7];
    for (int i = 0; i < 32; i += 2) {
        uint32_t k = keys[i];
        b0 ^= roundFunction(a0 + k);
        b1 ^= roundFunction(a1 + k);
        b2 ^= roundFunction(a2 + k);
        b3 ^= roundFunction(a3 + k);
        k = keys[i + 1];
        a0 ^= roundFunction(b0 + k);
        a1 ^= roundFunction(b1 + k);
        a2 ^= roundFunction(b2 + k);
        a3 ^= roundFunction(b3 + k);
    }
    w[0] = b0, w[1] = a0, w[2] = b1, w[3] = a1, w[4] = b2, w[5] = a2, w[6] = b3, w[7] = a3;
}

// The counter step of the gamma mode, with end-around carry on N4.
inline void stepCounters(uint32_t& n3, uint32_t& n4) {
    // N3 steps modulo 2^32 and N4 modulo 2^32 - 1, with the lost carry added back. Example: n4 =
    // 0xFFFFFFFF wraps to 0x01010103 and then becomes 0x01010104.
    n3 += 0x01010101u;
    uint32_t before = n4;
    n4 += 0x01010104u;
    if (n4 < before)
        n4 += 1;
}

} // namespace

Gost::Gost(Mode mode)
    : BlockCipher(CipherIds::GostSimple + static_cast<uint32_t>(mode),
                  /*wholeBuffer*/ mode == Mode::Simple, /*keyLength*/ 32),
      m_mode(mode) {}

Gost::~Gost() {
    secureWipe(m_forward, sizeof m_forward);
    secureWipe(m_reverse, sizeof m_reverse);
    secureWipe(m_firstGamma, sizeof m_firstGamma);
}

uint32_t Gost::blockSize() const {
    return m_mode == Mode::Simple ? 8 : 16;
}

bool Gost::setKey(const uint8_t* key, uint32_t length) {
    if (key == nullptr && length != 0)
        return false;
    KeyBytes<32> padded;
    // Keys longer than 32 bytes are cut, and shorter ones are zero-padded. Unlike some other
    // ciphers here, an empty key is accepted.
    if (length != 0)
        std::memcpy(padded.data(), key, length < 32 ? length : 32);
    uint32_t k[8];
    for (int i = 0; i < 8; ++i)
        k[i] = loadLe32(padded.data() + 4 * i);

    // Forward: K7..K0, then K0..K7 three times. Reverse: K7..K0 three times, then K0..K7.
    for (int i = 0; i < 8; ++i) {
        // m_reverse holds m_forward backwards, so running it through blockFunction undoes
        // simple-mode encryption.
        m_forward[i] = k[7 - i];
        for (int r = 1; r < 4; ++r)
            m_forward[8 * r + i] = k[i];
        for (int r = 0; r < 3; ++r)
            m_reverse[8 * r + i] = k[7 - i];
        m_reverse[24 + i] = k[i];
    }
    if (m_mode != Mode::Simple) // these modes only ever encrypt
        std::memcpy(m_reverse, m_forward, sizeof m_forward);
    secureWipe(k, sizeof k);

    // This mirrors the first two iterations of gamma(): step the counters, then encrypt them.
    // gamma() itself computes new blocks only from block 2 onward.
    if (m_mode == Mode::Gamma) {
        uint32_t n3 = 0, n4 = 0;
        for (int block = 0; block < 2; ++block) {
            stepCounters(n3, n4);
            uint32_t g0 = n3, g1 = n4;
            blockFunction(m_forward, g0, g1);
            m_firstGamma[2 * block] = g0;
            m_firstGamma[2 * block + 1] = g1;
        }
    } else if (m_mode == Mode::GammaBackLink) {
        // The feedback mode's first gamma is the encryption of a zero block, and slots 2 and 3 go
        // unused in this mode.
        uint32_t g0 = 0, g1 = 0;
        blockFunction(m_forward, g0, g1);
        m_firstGamma[0] = g0;
        m_firstGamma[1] = g1;
        m_firstGamma[2] = m_firstGamma[3] = 0;
    }
    m_keyed = true;
    return true;
}

bool Gost::encrypt(const uint8_t* src, uint8_t* dst, size_t length) {
    // Any multiple of 8 is accepted, including 0, so the mode functions never see a partial block.
    if (!m_keyed || length % 8 != 0)
        return false;
    switch (m_mode) {
    case Mode::Simple:
        simple(m_forward, src, dst, length);
        break;
    case Mode::Gamma:
        gamma(src, dst, length);
        break;
    case Mode::GammaBackLink:
        backLinkEncrypt(src, dst, length);
        break;
    }
    return true;
}

bool Gost::decrypt(const uint8_t* src, uint8_t* dst, size_t length) {
    if (!m_keyed || length % 8 != 0)
        return false;
    switch (m_mode) {
    case Mode::Simple:
        simple(m_reverse, src, dst, length);
        break;
    case Mode::Gamma:
        gamma(src, dst, length);
        break;
    case Mode::GammaBackLink:
        backLinkDecrypt(src, dst, length);
        break;
    }
    return true;
}

void Gost::simple(const uint32_t* keys, const uint8_t* src, uint8_t* dst, size_t length) const {
    size_t at = 0;
    uint32_t w[8];
    // Whole 32-byte runs go four blocks at a time, and the remaining zero to three blocks go one
    // by one; for example, 56 bytes run as one group of four and three single blocks.
    for (; at + 32 <= length; at += 32) {
        for (int i = 0; i < 8; ++i)
            w[i] = loadLe32(src + at + 4 * i);
        blockFunction4(keys, w);
        for (int i = 0; i < 8; ++i)
            storeLe32(dst + at + 4 * i, w[i]);
    }
    for (; at < length; at += 8) {
        uint32_t w0 = loadLe32(src + at), w1 = loadLe32(src + at + 4);
        blockFunction(keys, w0, w1);
        storeLe32(dst + at, w0);
        storeLe32(dst + at + 4, w1);
    }
}

void Gost::gamma(const uint8_t* src, uint8_t* dst, size_t length) const {
    uint32_t n3 = 0, n4 = 0;
    for (size_t at = 0, block = 0; at < length; at += 8, ++block) {
        stepCounters(n3, n4);
        uint32_t g0, g1;
        // Blocks 0 and 1 use the cached gamma, but the counters are still stepped for them so that
        // block 2 starts from the right value.
        if (block < 2) {
            g0 = m_firstGamma[2 * block];
            g1 = m_firstGamma[2 * block + 1];
        } else {
            g0 = n3;
            g1 = n4;
            blockFunction(m_forward, g0, g1);
        }
        storeLe32(dst + at, loadLe32(src + at) ^ g0);
        storeLe32(dst + at + 4, loadLe32(src + at + 4) ^ g1);
    }
}

void Gost::backLinkEncrypt(const uint8_t* src, uint8_t* dst, size_t length) const {
    uint32_t g0 = m_firstGamma[0], g1 = m_firstGamma[1];
    for (size_t at = 0; at < length; at += 8) {
        if (at != 0)
            blockFunction(m_forward, g0, g1);
        g0 ^= loadLe32(src + at);
        g1 ^= loadLe32(src + at + 4);
        storeLe32(dst + at, g0);
        storeLe32(dst + at + 4, g1); // the ciphertext feeds the next block
    }
}

void Gost::backLinkDecrypt(const uint8_t* src, uint8_t* dst, size_t length) const {
    uint32_t g0 = m_firstGamma[0], g1 = m_firstGamma[1];
    for (size_t at = 0; at < length; at += 8) {
        if (at != 0)
            blockFunction(m_forward, g0, g1);
        // The ciphertext is kept in locals before dst is written, so it still feeds the next gamma
        // when dst aliases src.
        uint32_t c0 = loadLe32(src + at), c1 = loadLe32(src + at + 4);
        storeLe32(dst + at, c0 ^ g0);
        storeLe32(dst + at + 4, c1 ^ g1);
        g0 = c0;
        g1 = c1;
    }
}

} // namespace Driver
