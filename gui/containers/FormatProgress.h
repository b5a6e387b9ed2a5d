// The format callback of the creation tasks: progress to the builder's bar, and an animated
// "Creating file system structure" text while the file system is being written.
#pragma once

#include "PelkUtilities/IBuilder.h"
#include "drivecontrol/tFormatProgressCallback.h"

#include <cstdint>
#include <functional>

namespace PelkContainers {

class tFormatCallback final : public PelkDrive::tFormatProgressCallback {
public:
    static constexpr uint32_t TextInterval = 100; // ms between text changes
    static constexpr int MaxDots = 10;

    explicit tFormatCallback(PelkUtilities::IBuilder* builder) : m_builder(builder) {}

    void onProgress(int percent) override;
    void onStep() override;

    // Test support: the clock behind the 100 ms limit (null restores the tick count), and
    // the shared time of the last change.
    static void setClockForTesting(std::function<uint32_t()> clock);
    static void resetLastChangeForTesting();

private:
    PelkUtilities::IBuilder* m_builder;
    int m_dots = 0;
};

} // namespace PelkContainers
