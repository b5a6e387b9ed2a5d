// Milliseconds since an arbitrary start, wrapping at 2^32: the seed of the fill generator
// and the clock of the format animation.
#pragma once

#include <cstdint>

namespace PelkContainers {

uint32_t tickCount();

} // namespace PelkContainers
