// SHA-256 (FIPS 180-2), with the processor's SHA instructions where present.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Driver {

class Sha256 final {
public:
    static constexpr size_t DigestSize = 32;
    static constexpr size_t BlockSize = 64;
    using Digest = std::array<uint8_t, DigestSize>;

    Sha256();
    ~Sha256(); // wipes the state: it may have hashed a password
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, size_t length);
    // Returns the digest and starts over.
    Digest finish();

    static Digest digest(const void* data, size_t length);

private:
    void reset();
    void compress(const uint8_t* blocks, size_t count);

    uint32_t m_state[8];
    uint8_t m_buffer[BlockSize];
    size_t m_buffered = 0;
    uint64_t m_totalBytes = 0;
};

} // namespace Driver
