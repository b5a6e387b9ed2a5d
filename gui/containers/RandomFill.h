// Fill data for new containers: an AES-256 keystream in counter mode under a key drawn from the
// system's cryptographic random source, so free space cannot be told from the ciphertext
// around it. Never used for keys.
#pragma once

#include "cipher/BlockCipher.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace PelkContainers {

class CRandomFill final {
public:
    CRandomFill();
    ~CRandomFill();
    CRandomFill(const CRandomFill&) = delete;
    CRandomFill& operator=(const CRandomFill&) = delete;

    // A fresh key and counter from the random source; false when none can be had.
    bool seed();
    // A given key and counter (the first 32 and next 16 bytes): for tests that check the
    // stream against the cipher itself.
    bool seedWith(const uint8_t* keyAndCounter);
    // The next `length` bytes of the stream; false before a seed.
    bool fill(uint8_t* data, size_t length);

private:
    // `length` (a multiple of 16) bytes of keystream at `out`, the counter moved on.
    bool generate(uint8_t* out, size_t length);
    bool refill();

    Driver::CipherPtr m_cipher;
    uint64_t m_high = 0, m_low = 0; // the 128-bit big-endian counter
    std::vector<uint8_t> m_block;   // keystream of a piece not taken whole
    size_t m_used = 0;
};

} // namespace PelkContainers
