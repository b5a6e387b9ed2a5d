// AES-256 (FIPS-197), one 16-byte block per call.
#pragma once

#include "cipher/BlockCipher.h"

#include <cstddef>
#include <cstdint>

namespace Driver {

class Aes256 final : public BlockCipher {
public:
    static constexpr uint32_t BlockSize = 16;
    static constexpr uint32_t KeySize = 32;
    static constexpr int Rounds = 14;
    static constexpr int ScheduleWords = 4 * (Rounds + 1);

    Aes256();
    ~Aes256() override; // wipes the schedules

    uint32_t blockSize() const override { return BlockSize; }
    // Takes the first min(length, 32) bytes, zero-padded to 32.
    bool setKey(const uint8_t* key, uint32_t length) override;
    // Exactly one block; false (data untouched) for any other length or before setKey.
    bool encrypt(const uint8_t* src, uint8_t* dst, size_t length) override;
    bool decrypt(const uint8_t* src, uint8_t* dst, size_t length) override;
    // Whole ranges keep eight blocks in flight on the instruction path, 32 on the wide one.
    bool encryptUnits(const uint8_t* src, uint8_t* dst, size_t length) override;
    bool decryptUnits(const uint8_t* src, uint8_t* dst, size_t length) override;

private:
    enum class Path : uint8_t { NoKey, Portable, Instructions, WideInstructions };

    // Round keys as little-endian column words, so their bytes are in the standard order.
    alignas(16) uint32_t m_encryptKeys[ScheduleWords];
    // The equivalent inverse cipher's schedule, shared by both paths.
    alignas(16) uint32_t m_decryptKeys[ScheduleWords];
    Path m_path = Path::NoKey;
};

} // namespace Driver
