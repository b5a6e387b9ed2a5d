// Blowfish, 16 rounds, with the block halves read as little-endian words.
#pragma once

#include "cipher/BlockCipher.h"

namespace Driver {

class Blowfish final : public BlockCipher {
public:
    static constexpr uint32_t BlockBytes = 8;
    static constexpr uint32_t MaxKeyBytes = 56;
    static constexpr int Rounds = 16;

    // Ids 5 (32-byte keys) and 6 (56-byte keys).
    Blowfish(uint32_t cipherId, uint32_t keyLength);
    ~Blowfish() override;

    uint32_t blockSize() const override { return BlockBytes; }
    // Expands the first min(length, keyLength) bytes; false for an empty key.
    bool setKey(const uint8_t* key, uint32_t length) override;
    bool encrypt(const uint8_t* src, uint8_t* dst, size_t length) override;
    bool decrypt(const uint8_t* src, uint8_t* dst, size_t length) override;

private:
    uint32_t m_p[Rounds + 2];
    uint32_t m_s[4][256];
    bool m_keyed = false;
};

} // namespace Driver
