/*
 * Forwards format progress to the builder's bar and animates the stage text with a growing row of
 * dots, rate-limited by a replaceable clock.
 */
#include "FormatProgress.h"

#include "TickCount.h"

#include "PelkUtilities/Translate.h"

#include <string>
#include <utility>

namespace PelkContainers {

namespace {

// One time of the last change for every callback: the text changes at most every 100 ms.
uint32_t g_lastChange = 0;
std::function<uint32_t()> g_clock;

uint32_t now() {
    return g_clock ? g_clock() : tickCount();
}

} // namespace

void tFormatCallback::onProgress(int percent) {
    m_builder->setProgress(percent);
    m_builder->processMessages();
}

void tFormatCallback::onStep() {
    m_builder->processMessages();
    const uint32_t time = now();
    // The unsigned subtraction stays right when the tick count wraps; messages are still processed
    // on skipped steps.
    if (time - g_lastChange < TextInterval)
        return;
    g_lastChange = time;
    std::string text = PelkUtilities::translate("Creating file system structure");
    text.append(static_cast<size_t>(m_dots), '.');
    m_builder->setStageText(text.c_str());
    // The dots run from 0 to 10, then back to 0.
    m_dots = m_dots == MaxDots ? 0 : m_dots + 1;
}

void tFormatCallback::setClockForTesting(std::function<uint32_t()> clock) {
    g_clock = std::move(clock);
}

void tFormatCallback::resetLastChangeForTesting() {
    g_lastChange = 0;
}

} // namespace PelkContainers
