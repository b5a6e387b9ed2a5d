/*
 * Computes HMAC-SHA256 by hashing the inner padded key followed by the message, then hashing the
 * outer padded key followed by that inner digest, and builds PBKDF2 on top of it. The constructor
 * folds the key into both pads once, so each mac call reuses them. Both passes run through the
 * single Sha256 member, which is updated again straight after each finish. Key blocks, digests and
 * intermediate blocks are wiped once they have been used.
 */
#include "Hmac.h"

#include "cipher/SecureWipe.h"

#include <algorithm>
#include <cstring>

namespace Corvend {

using Driver::secureWipe;
using Driver::Sha256;

HmacSha256::HmacSha256(const void* key, size_t keyLength) {
    uint8_t block[Sha256::BlockSize] = {};
    // A key longer than one block is replaced by its digest, as HMAC requires; a shorter key is
    // zero-padded to the block by the initialiser.
    if (keyLength > Sha256::BlockSize) {
        Sha256::Digest digest = Sha256::digest(key, keyLength);
        std::memcpy(block, digest.data(), digest.size());
        secureWipe(digest.data(), digest.size());
    } else if (keyLength > 0) {
        std::memcpy(block, key, keyLength);
    }
    for (size_t i = 0; i < Sha256::BlockSize; ++i) {
        m_innerPad[i] = block[i] ^ 0x36;
        m_outerPad[i] = block[i] ^ 0x5C;
    }
    secureWipe(block, sizeof block);
}

HmacSha256::~HmacSha256() {
    secureWipe(m_innerPad, sizeof m_innerPad);
    secureWipe(m_outerPad, sizeof m_outerPad);
}

void HmacSha256::mac(const void* first, size_t firstLength, const void* second, size_t secondLength,
                     uint8_t* out) {
    m_hash.update(m_innerPad, sizeof m_innerPad);
    if (firstLength > 0)
        m_hash.update(first, firstLength);
    if (secondLength > 0)
        m_hash.update(second, secondLength);
    Sha256::Digest inner = m_hash.finish();
    m_hash.update(m_outerPad, sizeof m_outerPad);
    m_hash.update(inner.data(), inner.size());
    Sha256::Digest outer = m_hash.finish();
    std::memcpy(out, outer.data(), outer.size());
    secureWipe(inner.data(), inner.size());
    secureWipe(outer.data(), outer.size());
}

void pbkdf2HmacSha256(const void* password, size_t passwordLength, const void* salt,
                      size_t saltLength, uint32_t iterations, uint8_t* out, size_t outLength) {
    HmacSha256 prf(password, passwordLength);
    uint8_t u[MacLength];
    uint8_t t[MacLength];
    // Output block i is the XOR of the chained MACs, the first taken over the salt followed by i
    // as a big-endian 32-bit counter. For example, 40 output bytes take all 32 bytes of block 1
    // and the first 8 bytes of block 2.
    for (uint32_t blockIndex = 1; outLength > 0; ++blockIndex) {
        const uint8_t counter[4] = {
            static_cast<uint8_t>(blockIndex >> 24), static_cast<uint8_t>(blockIndex >> 16),
            static_cast<uint8_t>(blockIndex >> 8), static_cast<uint8_t>(blockIndex)};
        prf.mac(salt, saltLength, counter, sizeof counter, u);
        std::memcpy(t, u, MacLength);
        // An iterations value of 0 or 1 gives just the first MAC.
        for (uint32_t j = 1; j < iterations; ++j) {
            prf.mac(u, MacLength, u);
            for (size_t k = 0; k < MacLength; ++k)
                t[k] ^= u[k];
        }
        const size_t take = std::min(outLength, MacLength);
        std::memcpy(out, t, take);
        out += take;
        outLength -= take;
    }
    secureWipe(u, sizeof u);
    secureWipe(t, sizeof t);
}

} // namespace Corvend
