// The management program's own block cipher for file encryption: a small interface and its
// Blowfish implementation, plus the calls that apply a provider to a whole buffer.
#pragma once

#include "cipher/BlockCipher.h"

#include <cstddef>
#include <cstdint>

namespace PelkUtilities {

class ICryptoProvider {
public:
    virtual ~ICryptoProvider() = default;
    // Bytes per block; 0 means 1.
    virtual int blockSize() = 0;
    virtual bool setKey(const uint8_t* key, uint32_t length) = 0;
    // input and output may be the same buffer.
    virtual bool encrypt(const uint8_t* input, uint8_t* output, size_t length) = 0;
    virtual bool decrypt(const uint8_t* input, uint8_t* output, size_t length) = 0;

    uint32_t cipherId() const { return m_cipherId; }
    // True when encrypt/decrypt take any multiple of the block size in one call.
    bool wholeBuffer() const { return m_wholeBuffer; }
    uint32_t keyLength() const { return m_keyLength; }

protected:
    ICryptoProvider(uint32_t cipherId, bool wholeBuffer, uint32_t keyLength)
        : m_cipherId(cipherId), m_wholeBuffer(wholeBuffer), m_keyLength(keyLength) {}

private:
    uint32_t m_cipherId;
    bool m_wholeBuffer;
    uint32_t m_keyLength;
};

// Blowfish in ECB mode, each 8-byte block read as two little-endian words (left half first).
// The rounds are the driver's; encrypt and decrypt leave the state unchanged, so one keyed
// object may serve several threads at once.
class CCryptoBlowfish final : public ICryptoProvider {
public:
    static constexpr uint32_t CipherId = 5; // Blowfish 256 bit
    static constexpr uint32_t DefaultKeyLength = 32;

    CCryptoBlowfish();
    ~CCryptoBlowfish() override;

    int blockSize() override { return 8; }
    // Keys of 1 to 56 bytes, read cyclically; false for an empty key, which has no schedule.
    bool setKey(const uint8_t* key, uint32_t length) override;
    // False (output untouched) for a length that is not a multiple of 8, or before setKey.
    bool encrypt(const uint8_t* input, uint8_t* output, size_t length) override;
    bool decrypt(const uint8_t* input, uint8_t* output, size_t length) override;

private:
    Driver::CipherPtr m_rounds;
};

bool encryptWithProvider(ICryptoProvider& provider, const uint8_t* input, uint8_t* output,
                         size_t length);
bool decryptWithProvider(ICryptoProvider& provider, const uint8_t* input, uint8_t* output,
                         size_t length);

} // namespace PelkUtilities
