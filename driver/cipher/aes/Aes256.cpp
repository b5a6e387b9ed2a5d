/*
 * Dispatches AES-256 to a portable path or a processor-instruction path. setKey fits the key to 32
 * bytes, expands the encryption and equivalent-inverse schedules, and records in m_path which path
 * this processor supports. The single-block methods run on that path. The range methods send whole
 * multiples of 16 bytes to the batched instruction functions and leave other cases to the base
 * class. Until setKey runs, m_path stays NoKey.
 */
#include "cipher/aes/Aes256.h"

#include "cipher/CpuFeatures.h"
#include "cipher/SecureWipe.h"
#include "cipher/aes/AesBlocks.h"
#include "shared/CipherIds.h"

#include <algorithm>
#include <cstring>

namespace Driver {

Aes256::Aes256() : BlockCipher(CipherIds::Aes256, /*wholeBuffer*/ false, /*keyLength*/ KeySize) {}

Aes256::~Aes256() {
    secureWipe(m_encryptKeys, sizeof m_encryptKeys);
    secureWipe(m_decryptKeys, sizeof m_decryptKeys);
    m_path = Path::NoKey;
}

bool Aes256::setKey(const uint8_t* key, uint32_t length) {
    // A null key passes only with length 0, which leaves padded at the zero bytes it starts with.
    if (key == nullptr && length != 0)
        return false;
    Driver::KeyBytes<KeySize> padded;
    if (length != 0)
        std::memcpy(padded.data(), key, std::min<uint32_t>(length, KeySize));
    AesDetail::expandKey(padded.data(), m_encryptKeys, m_decryptKeys);
#if QUORLIN_AES_INSTRUCTIONS
    m_path = CpuFeatures::hasWideAes() ? Path::WideInstructions
             : CpuFeatures::hasAesNi() ? Path::Instructions
                                       : Path::Portable;
#else
    m_path = Path::Portable;
#endif
    return true;
}

// Called once per block by the sector transform: keep the checks to two compares so that
// the next block's rounds can start while this one's are still in flight.
bool Aes256::encrypt(const uint8_t* src, uint8_t* dst, size_t length) {
    if (length != BlockSize) [[unlikely]]
        return false;
#if QUORLIN_AES_INSTRUCTIONS
    // The enum order NoKey < Portable < Instructions < WideInstructions lets one compare cover
    // both instruction paths, since the wide path has no single-block function.
    if (m_path >= Path::Instructions) [[likely]] {
        AesDetail::encryptBlockNi(m_encryptKeys, src, dst);
        return true;
    }
#endif
    // This rejects NoKey, so calls made before setKey return false and leave dst untouched.
    if (m_path != Path::Portable)
        return false;
    AesDetail::encryptBlockPortable(m_encryptKeys, src, dst);
    return true;
}

bool Aes256::decrypt(const uint8_t* src, uint8_t* dst, size_t length) {
    if (length != BlockSize) [[unlikely]]
        return false;
#if QUORLIN_AES_INSTRUCTIONS
    if (m_path >= Path::Instructions) [[likely]] {
        AesDetail::decryptBlockNi(m_decryptKeys, src, dst);
        return true;
    }
#endif
    if (m_path != Path::Portable)
        return false;
    AesDetail::decryptBlockPortable(m_decryptKeys, src, dst);
    return true;
}

bool Aes256::encryptUnits(const uint8_t* src, uint8_t* dst, size_t length) {
#if QUORLIN_AES_INSTRUCTIONS
    // A length that is not a multiple of 16, or the portable or unkeyed path, falls through to the
    // base class. A zero length counts as whole and processes nothing here.
    if (m_path == Path::WideInstructions && length % BlockSize == 0) {
        AesDetail::encryptBlocksWide(m_encryptKeys, src, dst, length / BlockSize);
        return true;
    }
    if (m_path == Path::Instructions && length % BlockSize == 0) {
        AesDetail::encryptBlocksNi(m_encryptKeys, src, dst, length / BlockSize);
        return true;
    }
#endif
    return BlockCipher::encryptUnits(src, dst, length);
}

bool Aes256::decryptUnits(const uint8_t* src, uint8_t* dst, size_t length) {
#if QUORLIN_AES_INSTRUCTIONS
    if (m_path == Path::WideInstructions && length % BlockSize == 0) {
        AesDetail::decryptBlocksWide(m_decryptKeys, src, dst, length / BlockSize);
        return true;
    }
    if (m_path == Path::Instructions && length % BlockSize == 0) {
        AesDetail::decryptBlocksNi(m_decryptKeys, src, dst, length / BlockSize);
        return true;
    }
#endif
    return BlockCipher::decryptUnits(src, dst, length);
}

} // namespace Driver
