// How a fill is cut into writes: whole pages past the page cache, the unaligned ends cached.
#include "FillPieces.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using PelkContainers::tFillPiece;
constexpr uint64_t KB = 1024, MB = 1024 * 1024;

// Mirrors the three fields of tFillPiece. The defaulted == and the << below let EXPECT_EQ compare
// whole vectors and print them.
struct Expected {
    uint64_t offset;
    uint64_t length;
    bool direct;
    bool operator==(const Expected&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Expected& p) {
    return out << "{" << p.offset << ", " << p.length << (p.direct ? ", direct}" : ", cached}");
}

// Walks fillPieceAt from start, advancing by each piece's length. The limit of 100 pieces and the
// stop on a zero length ensure the loop always ends.
std::vector<Expected> piecesOf(uint64_t start, uint64_t end, size_t largest) {
    std::vector<Expected> pieces;
    for (uint64_t at = start; at < end && pieces.size() < 100;) {
        const tFillPiece p = PelkContainers::fillPieceAt(at, start, end, largest);
        pieces.push_back({p.offset, p.length, p.direct});
        if (p.length == 0)
            break; // would never end
        at += p.length;
    }
    return pieces;
}

TEST(FillPieces, AlignedPiecesBetweenACachedHeadAndTail) {
    struct Case {
        const char* name;
        uint64_t start, end;
        std::vector<Expected> pieces;
    };
    // The first case, traced: the head runs from 512 to the 4 KB boundary, 3584 bytes, cached.
    // Direct pieces of up to 1 MB follow, and the last one stops at 3 MB, the final page boundary,
    // so it is MB - 4 KB long. The 512-byte tail past 3 MB is cached.
    const Case cases[] = {
        {"a new container: the data area 512 bytes in",
         512,
         512 + 3 * MB,
         {{512, 3584, false},
          {4 * KB, MB, true},
          {MB + 4 * KB, MB, true},
          {2 * MB + 4 * KB, MB - 4 * KB, true},
          {3 * MB, 512, false}}},
        {"an aligned area: nothing cached",
         8 * KB,
         8 * KB + 2 * MB,
         {{8 * KB, MB, true}, {MB + 8 * KB, MB, true}}},
        {"a subcontainer behind an odd-sized file",
         3 * MB + 700,
         4 * MB + 700,
         {{3 * MB + 700, 4 * KB - 700, false},
          {3 * MB + 4 * KB, MB - 4 * KB, true},
          {4 * MB, 700, false}}},
        {"inside one page", 100, 1000, {{100, 900, false}}},
        {"across a page boundary, no whole page",
         4000,
         4200,
         {{4000, 96, false}, {4096, 104, false}}},
    };
    // Largest is 1 MB, which caps each direct piece.
    for (const Case& c : cases)
        EXPECT_EQ(piecesOf(c.start, c.end, MB), c.pieces) << c.name;
}

} // namespace
