/*
 * Cuts one request's cipher work into page-aligned pieces and hands them out through an atomic
 * counter, so each taker transforms a distinct piece. reset sizes the pieces and must run while no
 * thread is in the job; close makes later takeNext calls return false.
 */
#include "CipherJob.h"

namespace Driver {

void CipherJob::reset(Kind kind, BlockCipher& cipher, const uint8_t* source, uint8_t* target,
                      uint64_t position, uint32_t length) {
    // Whole pages, so every piece is a multiple of each cipher unit.
    uint64_t perPiece = (uint64_t(length) + MaxPieces - 1) / MaxPieces;
    // For length 100000: ceil(100000/64) = 1563, which rounds up to 4096 and is raised to 16384,
    // giving 7 pieces with the last one 1696 bytes long. For 1 MiB: 16384 per piece, 64 pieces.
    perPiece = (perPiece + 4095) & ~uint64_t(4095);
    m_pieceBytes = perPiece > MinPieceBytes ? uint32_t(perPiece) : MinPieceBytes;
    m_pieceCount = uint32_t((uint64_t(length) + m_pieceBytes - 1) / m_pieceBytes);
    m_kind = kind;
    m_cipher = &cipher;
    m_source = source;
    m_target = target;
    m_position = position;
    m_length = length;
    m_next.store(0);
    m_failed.store(false);
}

bool CipherJob::takeNext() {
    // fetch_add gives each caller a unique index; any index at or past the count, including every
    // index after close, gets no piece.
    uint32_t index = m_next.fetch_add(1);
    if (index >= m_pieceCount)
        return false;
    uint32_t at = index * m_pieceBytes;
    uint32_t n = m_length - at < m_pieceBytes ? m_length - at : m_pieceBytes;
    bool ok;
    if (m_kind == Kind::Seal) {
        ok = sealSectorsForTransfer(*m_cipher, m_source + at, m_target + at, m_position + at, n);
    } else {
        ok = openSectorsFrom(*m_cipher, m_source + at, m_target + at, m_position + at, n);
    }
    // A failure is only recorded. The call still returns true, because a piece was taken and the
    // caller checks failed once every taker has left.
    if (!ok)
        m_failed.store(true);
    return true;
}

} // namespace Driver
