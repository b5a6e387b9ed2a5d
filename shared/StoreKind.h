// Where a volume's data lives: the one definition behind the store kind of the driver's mount
// and query records, the driver's stores and the location of the drive-control interface.
#pragma once

#include <cstdint>

namespace VDisk {

constexpr uint32_t StoreKindMemory = 0;
constexpr uint32_t StoreKindFile = 1;

} // namespace VDisk
