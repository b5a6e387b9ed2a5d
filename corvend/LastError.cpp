/*
 * Keeps one error code per thread, starting at zero.
 */
#include "LastError.h"

namespace Corvend {

namespace {
thread_local uint32_t t_lastError = 0;
}

void setLastError(uint32_t code) {
    t_lastError = code;
}

uint32_t lastError() {
    return t_lastError;
}

} // namespace Corvend
