/*
 * Computes SHA-256 incrementally. update collects input into 64-byte blocks and feeds whole blocks
 * to compress, which picks the instruction or portable compression function on each call. finish
 * pads the message, writes out the big-endian digest and resets, so the same object can hash
 * another message. Between calls, m_buffered is always below 64.
 */
#include "cipher/sha256/Sha256.h"

#include "cipher/CpuFeatures.h"
#include "cipher/SecureWipe.h"
#include "cipher/sha256/Sha256Blocks.h"

#include <algorithm>
#include <cstring>

namespace Driver {
namespace {

constexpr uint32_t InitialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

} // namespace

Sha256::Sha256() {
    reset();
}

Sha256::~Sha256() {
    secureWipe(m_state, sizeof m_state);
    secureWipe(m_buffer, sizeof m_buffer);
    m_buffered = 0;
    m_totalBytes = 0;
}

void Sha256::reset() {
    std::memcpy(m_state, InitialState, sizeof m_state);
    secureWipe(m_buffer, sizeof m_buffer);
    m_buffered = 0;
    m_totalBytes = 0;
}

void Sha256::compress(const uint8_t* blocks, size_t count) {
#if QUORLIN_SHA_INSTRUCTIONS
    if (CpuFeatures::hasShaNi()) {
        Sha256Detail::compressNi(m_state, blocks, count);
        return;
    }
#endif
    Sha256Detail::compressPortable(m_state, blocks, count);
}

void Sha256::update(const void* data, size_t length) {
    if (length == 0)
        return;
    auto in = static_cast<const uint8_t*>(data);
    m_totalBytes += length;
    if (m_buffered != 0) {
        // A partial block is topped up first, and if the input cannot fill it, all of the input
        // stays buffered.
        size_t take = std::min(length, BlockSize - m_buffered);
        std::memcpy(m_buffer + m_buffered, in, take);
        m_buffered += take;
        in += take;
        length -= take;
        if (m_buffered < BlockSize)
            return;
        compress(m_buffer, 1);
        m_buffered = 0;
    }
    size_t whole = length / BlockSize;
    if (whole != 0) {
        compress(in, whole);
        in += whole * BlockSize;
        length -= whole * BlockSize;
    }
    if (length != 0) {
        std::memcpy(m_buffer, in, length);
        m_buffered = length;
    }
}

Sha256::Digest Sha256::finish() {
    // The bit count is taken before padding, since the update below also adds the padding bytes to
    // m_totalBytes.
    const uint64_t bits = m_totalBytes * 8;
    // 0x80, zeros up to 56 mod 64, then the message length in bits, big-endian.
    uint8_t tail[2 * BlockSize] = {0x80};
    // Example: 10 buffered bytes need 46 bytes of padding plus 8 of length, 64 in all. 60 buffered
    // bytes need 60 plus 8, which spills into a second block.
    size_t padding = (m_buffered < 56 ? 56 : 120) - m_buffered;
    for (int i = 0; i < 8; ++i)
        tail[padding + i] = uint8_t(bits >> (56 - 8 * i));
    update(tail, padding + 8);

    Digest out;
    for (size_t i = 0; i < 8; ++i) {
        out[4 * i] = uint8_t(m_state[i] >> 24);
        out[4 * i + 1] = uint8_t(m_state[i] >> 16);
        out[4 * i + 2] = uint8_t(m_state[i] >> 8);
        out[4 * i + 3] = uint8_t(m_state[i]);
    }
    reset();
    return out;
}

Sha256::Digest Sha256::digest(const void* data, size_t length) {
    Sha256 hash;
    hash.update(data, length);
    return hash.finish();
}

} // namespace Driver
