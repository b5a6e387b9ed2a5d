// GOST 28147-89 with this system's substitution table and round-key order, in three modes.
#pragma once

#include "cipher/BlockCipher.h"

#include <cstdint>

namespace Driver {

class Gost final : public BlockCipher {
public:
    enum class Mode : uint32_t { Simple = 0, Gamma = 1, GammaBackLink = 2 };

    explicit Gost(Mode mode);
    ~Gost() override;

    uint32_t blockSize() const override;
    bool setKey(const uint8_t* key, uint32_t length) override;
    bool encrypt(const uint8_t* src, uint8_t* dst, size_t length) override;
    bool decrypt(const uint8_t* src, uint8_t* dst, size_t length) override;

    Mode mode() const { return m_mode; }

private:
    void simple(const uint32_t* keys, const uint8_t* src, uint8_t* dst, size_t length) const;
    void gamma(const uint8_t* src, uint8_t* dst, size_t length) const;
    void backLinkEncrypt(const uint8_t* src, uint8_t* dst, size_t length) const;
    void backLinkDecrypt(const uint8_t* src, uint8_t* dst, size_t length) const;

    const Mode m_mode;
    bool m_keyed = false;
    uint32_t m_forward[32];
    uint32_t m_reverse[32];
    // Modes 1 and 2 restart at zero on every call, so the first gamma blocks depend on the
    // key alone: computed once at setKey.
    uint32_t m_firstGamma[4];
};

} // namespace Driver
