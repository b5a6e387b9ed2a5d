/*
 * Digests a 512-byte sector with four lanes, each taking every fourth 64-bit word (16 words per
 * lane), then folds the lanes together and through mix; bytesDigest chains those sector digests
 * into a digest of any length, seeded by the length.
 */
#include "SectorDigest.h"

#include <cstring>

namespace PelkContainers {

namespace {

constexpr uint64_t Prime1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t Prime2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t Prime3 = 0x165667B19E3779F9ull;

// bits must lie in 1..63, since a shift by 64 is undefined; every call here uses 1 to 31.
inline uint64_t rotl(uint64_t value, int bits) {
    return (value << bits) | (value >> (64 - bits));
}

inline uint64_t lane(uint64_t state, uint64_t word) {
    return rotl(state + word * Prime2, 31) * Prime1;
}

inline uint64_t mix(uint64_t value) {
    value ^= value >> 33;
    value *= Prime2;
    value ^= value >> 29;
    value *= Prime3;
    value ^= value >> 32;
    return value;
}

} // namespace

uint64_t sectorDigest(const uint8_t* sector) {
    // Four independent lanes keep the multipliers busy; a pass costs far less than the cipher.
    uint64_t a = Prime1 + Prime2, b = Prime2, c = 0, d = 0 - Prime1;
    for (size_t offset = 0; offset < SectorBytes; offset += 32) {
        uint64_t words[4];
        // memcpy reads the words at any alignment, in the host's byte order.
        std::memcpy(words, sector + offset, sizeof words);
        a = lane(a, words[0]);
        b = lane(b, words[1]);
        c = lane(c, words[2]);
        d = lane(d, words[3]);
    }
    uint64_t result = rotl(a, 1) + rotl(b, 7) + rotl(c, 12) + rotl(d, 18);
    result = (result ^ mix(a)) * Prime1 + Prime3;
    result = (result ^ mix(b)) * Prime1 + Prime3;
    result = (result ^ mix(c)) * Prime1 + Prime3;
    result = (result ^ mix(d)) * Prime1 + Prime3;
    return mix(result + SectorBytes);
}

void sectorDigests(const uint8_t* data, size_t length, uint64_t* out) {
    // Only whole sectors count: a length of 1300 gives two digests and leaves the last 276 bytes
    // out.
    for (size_t offset = 0; offset + SectorBytes <= length; offset += SectorBytes)
        *out++ = sectorDigest(data + offset);
}

uint64_t bytesDigest(const void* data, size_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The length seeds the result, so 100 bytes and the same bytes zero-padded to 512 digest
    // differently although their padded sector is the same; an empty input returns mix(Prime3).
    uint64_t result = mix(length + Prime3);
    size_t offset = 0;
    for (; offset + SectorBytes <= length; offset += SectorBytes)
        result = mix((result ^ sectorDigest(bytes + offset)) * Prime1);
    if (offset < length) {
        uint8_t tail[SectorBytes] = {};
        std::memcpy(tail, bytes + offset, length - offset);
        result = mix((result ^ sectorDigest(tail)) * Prime1);
    }
    return result;
}

} // namespace PelkContainers
