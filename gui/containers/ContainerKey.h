// A new container's key, from the system's cryptographic random source.
#pragma once

#include "shared/KeySlot.h"

#include <array>
#include <cstdint>

namespace PelkContainers {

using tContainerKey = std::array<uint8_t, Qvc::StoredKeySize>;

// 56 bytes from getrandom. Never the fill generator: seeded from a tick count it has at most
// 32 bits of state, far too little for a 448-bit key. False if the source cannot be read.
bool generateContainerKey(tContainerKey& key);

} // namespace PelkContainers
