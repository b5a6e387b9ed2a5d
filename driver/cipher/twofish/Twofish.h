// Twofish with a 256-bit key and 16 rounds, in the standard byte order.
#pragma once

#include "cipher/BlockCipher.h"

namespace Driver {

class Twofish final : public BlockCipher {
public:
    static constexpr uint32_t BlockBytes = 16;
    static constexpr uint32_t KeySize = 32;

    Twofish();
    ~Twofish() override;

    uint32_t blockSize() const override { return BlockBytes; }
    // Shorter keys are zero-padded to 32 bytes; false for an empty key.
    bool setKey(const uint8_t* key, uint32_t length) override;
    bool encrypt(const uint8_t* src, uint8_t* dst, size_t length) override;
    bool decrypt(const uint8_t* src, uint8_t* dst, size_t length) override;

private:
    // The key-dependent S-boxes already multiplied through the MDS matrix, one per input byte.
    uint32_t m_sbox[4][256];
    uint32_t m_subkeys[40];
    bool m_keyed = false;
};

} // namespace Driver
