// The code that getLastError reports, kept per thread.
#pragma once

#include <cstdint>

namespace Corvend {

void setLastError(uint32_t code);
uint32_t lastError();

// Sets the code and returns false, for `return fail(ErrorX);`.
inline bool fail(uint32_t code) {
    setLastError(code);
    return false;
}

} // namespace Corvend
