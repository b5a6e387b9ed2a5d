// Fill data for new containers from the shared fill generator (PelkUtilities::rand): hides
// which parts of a volume are in use. Predictable, so never used for keys.
#pragma once

#include <cstddef>
#include <cstdint>

namespace PelkContainers {

// Seeds the shared generator with the tick count.
void seedFill();
// One rand() per byte, reduced modulo 256, exactly as that many calls would give, and leaves
// the generator where those calls would.
void fillRandom(uint8_t* data, size_t length);

} // namespace PelkContainers
