// How the fill of a data area is cut into writes. Writes past the page cache need offsets and
// lengths in whole pages, and a data area starts 512 bytes into its file: its unaligned head
// and tail go through the page cache, everything between in large aligned pieces.
#pragma once

#include <cstddef>
#include <cstdint>

namespace PelkContainers {

constexpr uint64_t FillAlignment = 4096;

struct tFillPiece {
    uint64_t offset = 0;
    size_t length = 0;
    bool direct = false; // aligned: may go past the page cache
};

// The piece of the area [start, end) that begins at `at` (start <= at < end); `largest` is a
// multiple of FillAlignment.
tFillPiece fillPieceAt(uint64_t at, uint64_t start, uint64_t end, size_t largest);

} // namespace PelkContainers
