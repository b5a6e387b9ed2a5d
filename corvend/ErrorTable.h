// Texts for the failure codes of drivecontrol/CorvendErrors.h.
#pragma once

#include <cstdint>

namespace Corvend {

// Never null; unknown codes get a general text.
const char* describeError(uint32_t code);

} // namespace Corvend
