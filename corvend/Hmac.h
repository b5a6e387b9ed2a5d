// HMAC-SHA256 (RFC 2104) on the driver's SHA-256.
#pragma once

#include "cipher/sha256/Sha256.h"

#include <cstddef>
#include <cstdint>

namespace Corvend {

constexpr size_t MacLength = Driver::Sha256::DigestSize;

class HmacSha256 final {
public:
    HmacSha256(const void* key, size_t keyLength);
    ~HmacSha256(); // wipes the padded keys
    HmacSha256(const HmacSha256&) = delete;
    HmacSha256& operator=(const HmacSha256&) = delete;

    // MAC of the two parts one after the other; either may be empty.
    void mac(const void* first, size_t firstLength, const void* second, size_t secondLength,
             uint8_t* out);
    void mac(const void* data, size_t length, uint8_t* out) { mac(data, length, nullptr, 0, out); }

private:
    uint8_t m_innerPad[Driver::Sha256::BlockSize];
    uint8_t m_outerPad[Driver::Sha256::BlockSize];
    Driver::Sha256 m_hash;
};

// PBKDF2 (RFC 8018) with HMAC-SHA256 as its function; any output length.
void pbkdf2HmacSha256(const void* password, size_t passwordLength, const void* salt,
                      size_t saltLength, uint32_t iterations, uint8_t* out, size_t outLength);

} // namespace Corvend
