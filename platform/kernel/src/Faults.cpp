/*
 * Keeps a countdown of requested failures for each fault point. injectFaults sets one point's
 * count, consumeFault uses one up while any are left, and clearFaults sets every point back to
 * zero.
 */
#include "Internal.h"

#include <array>
#include <atomic>

namespace Kernel {
namespace {

constexpr size_t faultPointCount = 4;

std::array<std::atomic<uint32_t>, faultPointCount>& pending() {
    static std::array<std::atomic<uint32_t>, faultPointCount> counters{};
    return counters;
}

} // namespace

void injectFaults(FaultPoint point, uint32_t count) {
    pending()[static_cast<size_t>(point)].store(count);
}

void clearFaults() {
    for (auto& counter : pending())
        counter.store(0);
}

bool consumeFault(FaultPoint point) {
    auto& counter = pending()[static_cast<size_t>(point)];
    uint32_t left = counter.load();
    // After injectFaults(point, 2), two calls return true and the third returns false. A failed
    // exchange reloads left, so racing callers never take the count below zero.
    while (left != 0) {
        if (counter.compare_exchange_weak(left, left - 1))
            return true;
    }
    return false;
}

} // namespace Kernel
