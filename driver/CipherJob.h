// The cipher work of one long request, cut into pieces that the worker and the helper thread
// take in turn, so both processors transform it while the transfer is done in one piece
// (on file stores each extra transfer costs more than the cipher work it could hide).
#pragma once

#include "cipher/BlockCipher.h"

#include <atomic>
#include <cstdint>

namespace Driver {

class CipherJob final {
public:
    enum class Kind : uint8_t {
        Seal, // plain to stored form (encrypt, then mask), written past the caches
        Open, // stored form to plain (unmasked on the way when apart, decrypted in place)
    };
    // Enough pieces for two takers to finish close together; at least this large, so the
    // taking costs nothing beside the cipher.
    static constexpr uint32_t MaxPieces = 64;
    static constexpr uint32_t MinPieceBytes = 16 * 1024;

    CipherJob() = default;
    CipherJob(const CipherJob&) = delete;
    CipherJob& operator=(const CipherJob&) = delete;

    // A new job over length bytes for volume position. Only while nobody works on the last.
    void reset(Kind kind, BlockCipher& cipher, const uint8_t* source, uint8_t* target,
               uint64_t position, uint32_t length);

    uint32_t pieceBytes() const { return m_pieceBytes; }
    uint32_t pieceCount() const { return m_pieceCount; }
    // Transforms the next piece nobody has taken; false when none was left.
    bool takeNext();
    // Hands out no more pieces; those being transformed are finished by their takers.
    void close() { m_next.store(m_pieceCount); }
    // A piece failed; complete once every taker has left the job.
    bool failed() const { return m_failed.load(); }

private:
    Kind m_kind = Kind::Seal;
    BlockCipher* m_cipher = nullptr;
    const uint8_t* m_source = nullptr;
    uint8_t* m_target = nullptr;
    uint64_t m_position = 0;
    uint32_t m_length = 0;
    uint32_t m_pieceBytes = MinPieceBytes;
    uint32_t m_pieceCount = 0;
    std::atomic<uint32_t> m_next{0};
    std::atomic<bool> m_failed{false};
};

} // namespace Driver
