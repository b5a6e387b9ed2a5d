/*
 * Monotonic time in milliseconds, computed in 64 bits and cut to 32, so it wraps about every 49.7
 * days.
 */
#include "TickCount.h"

#include <time.h>

namespace PelkContainers {

uint32_t tickCount() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                                 static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

} // namespace PelkContainers
