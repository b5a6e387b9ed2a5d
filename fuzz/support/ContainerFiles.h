// Container files for the header harnesses: headers whose slots are sealed by our own code, so
// that inputs reach what lies behind the slot checksum.
#pragma once

#include "shared/KeySlot.h"

#include <cstdint>
#include <string>

namespace Fuzz {

// Test support for the harnesses: the drive-control calls in process, a quick key derivation.
void prepareContainerCalls();

// The 512 bytes of `plain` (zero-padded) with the slots whose bit is set in `sealMask` sealed
// with the password as a container stores them; the other slots stay as given.
std::string sealedHeader(const std::string& plain, unsigned sealMask, const char* password);

} // namespace Fuzz
