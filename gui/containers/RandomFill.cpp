#include "RandomFill.h"

#include "TickCount.h"

#include "shared/PelkRandom.h"

namespace PelkContainers {

namespace {

constexpr uint32_t Multiplier = 214013u;
constexpr uint32_t Increment = 2531011u;
constexpr size_t Lanes = 8;

struct Step {
    uint32_t multiplier;
    uint32_t increment;
};

// The generator advanced n times at once: state' = multiplier * state + increment.
constexpr Step jump(size_t n) {
    Step step{1, 0};
    for (size_t i = 0; i < n; ++i)
        step = {step.multiplier * Multiplier, step.increment * Multiplier + Increment};
    return step;
}

constexpr Step LaneJump = jump(Lanes);

} // namespace

void seedFill() {
    PelkUtilities::srand(tickCount());
}

void fillRandom(uint8_t* data, size_t length) {
    // The generator is a serial chain; eight interleaved chains that each jump eight steps
    // give the same sequence several times faster.
    const size_t whole = length - length % Lanes;
    if (whole > 0) {
        uint32_t lane[Lanes];
        uint32_t state = PelkUtilities::detail::randState;
        for (size_t j = 0; j < Lanes; ++j) {
            state = state * Multiplier + Increment;
            lane[j] = state;
        }
        uint32_t last = 0;
        for (size_t i = 0; i < whole; i += Lanes) {
            last = lane[Lanes - 1];
            for (size_t j = 0; j < Lanes; ++j) {
                data[i + j] = static_cast<uint8_t>(lane[j] >> 16);
                lane[j] = lane[j] * LaneJump.multiplier + LaneJump.increment;
            }
        }
        PelkUtilities::srand(last);
    }
    for (size_t i = whole; i < length; ++i)
        data[i] = static_cast<uint8_t>(PelkUtilities::rand());
}

} // namespace PelkContainers
