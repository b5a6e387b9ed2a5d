// CAST-256 (RFC 2612) with the key and block words read little-endian.
#pragma once

#include "cipher/BlockCipher.h"

namespace Driver {

class Cast256 final : public BlockCipher {
public:
    static constexpr uint32_t BlockBytes = 16;
    static constexpr uint32_t KeySize = 32;
    static constexpr int QuadRounds = 12;

    Cast256();
    ~Cast256() override;

    uint32_t blockSize() const override { return BlockBytes; }
    // Shorter keys are zero-padded to 32 bytes; false for an empty key.
    bool setKey(const uint8_t* key, uint32_t length) override;
    bool encrypt(const uint8_t* src, uint8_t* dst, size_t length) override;
    bool decrypt(const uint8_t* src, uint8_t* dst, size_t length) override;

private:
    // One masking and one rotation key per f-function of each quad-round.
    uint32_t m_masking[QuadRounds][4];
    uint32_t m_rotation[QuadRounds][4];
    bool m_keyed = false;
};

} // namespace Driver
