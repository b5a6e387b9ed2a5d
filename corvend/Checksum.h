// The key slot checksum: CRC-32 (IEEE 802.3, reflected, as zlib and PNG compute it).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Corvend {

uint32_t crc32(const void* data, size_t length);

} // namespace Corvend
