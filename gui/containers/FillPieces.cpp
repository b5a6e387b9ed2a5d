/*
 * Cuts a fill area into a cached head, direct middle pieces and a cached tail.
 */
#include "FillPieces.h"

#include <algorithm>

namespace PelkContainers {

tFillPiece fillPieceAt(uint64_t at, uint64_t start, uint64_t end, size_t largest) {
    // Example: start 512 and end 10000 give bounds 4096 and 8192, so the pieces are a 3584-byte
    // head, direct pieces, and a 1808-byte tail; 512 to 1000 is one cached piece.
    const uint64_t alignedBegin =
        std::min((start + FillAlignment - 1) / FillAlignment * FillAlignment, end);
    const uint64_t alignedEnd = std::max(alignedBegin, end / FillAlignment * FillAlignment);
    if (at < alignedBegin)
        return {at, static_cast<size_t>(alignedBegin - at), false};
    if (at < alignedEnd)
        return {at, static_cast<size_t>(std::min<uint64_t>(largest, alignedEnd - at)), true};
    return {at, static_cast<size_t>(end - at), false};
}

} // namespace PelkContainers
