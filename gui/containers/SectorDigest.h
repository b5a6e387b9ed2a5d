// A fast 64-bit digest of one 512-byte sector. The cipher change records two per sector (the
// form before and after) so that a sector torn by a crash is told from either form.
#pragma once

#include <cstddef>
#include <cstdint>

namespace PelkContainers {

constexpr size_t SectorBytes = 512;

// Not a cryptographic hash: it only has to tell apart forms of the same sector, which it does
// unless 64 bits collide by chance.
uint64_t sectorDigest(const uint8_t* sector);

// Digests of length / 512 sectors in a row into out.
void sectorDigests(const uint8_t* data, size_t length, uint64_t* out);

// The same digest over any length (the tail is padded with zeros), for records of our own.
uint64_t bytesDigest(const void* data, size_t length);

} // namespace PelkContainers
