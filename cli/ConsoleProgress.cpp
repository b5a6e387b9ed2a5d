/*
 * Provides signal catching and console progress for tools. CInterruptCatcher installs one handler
 * for a fixed set of signals. The handler only sets a flag, and the previous handlers are saved
 * and put back by the destructor. CConsoleProgress reports that flag as cancellation. setPos turns
 * a position within the setRange bounds into a percentage and draws it: a bar on a terminal, a
 * line per ten points otherwise.
 */
#include "ConsoleProgress.h"

#include <algorithm>
#include <ostream>

namespace Cli {

namespace {
constexpr int BarWidth = 40;
constexpr int PlainStep = 10;

// Written only by the signal handler and read by interrupted; the sig_atomic_t type makes that
// single write from a handler well defined.
volatile std::sig_atomic_t g_interrupted = 0;

void onInterrupt(int) {
    g_interrupted = 1;
}
} // namespace

CInterruptCatcher::CInterruptCatcher() {
    // Clears a flag left over from an earlier catcher, so a new job does not start out cancelled.
    g_interrupted = 0;
    // Value-initialised, so sa_flags is zero and SA_RESTART is not set; blocking system calls
    // interrupted by these signals fail with EINTR instead of resuming.
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(Signals); ++i)
        ::sigaction(Signals[i], &action, &m_old[i]);
}

CInterruptCatcher::~CInterruptCatcher() {
    for (size_t i = 0; i < std::size(Signals); ++i)
        ::sigaction(Signals[i], &m_old[i], nullptr);
}

bool CInterruptCatcher::interrupted() {
    return g_interrupted != 0;
}

CConsoleProgress::CConsoleProgress(std::ostream& out, bool terminal, bool show)
    : m_out(out), m_terminal(terminal), m_show(show) {}

CConsoleProgress::~CConsoleProgress() {
    if (m_barOpen)
        m_out << "\n" << std::flush;
}

void CConsoleProgress::setRange(int low, int high) {
    m_low = low;
    // A high value below low is raised to low, which makes the span zero, so every position then
    // reads as 100%.
    m_high = std::max(high, low);
    m_shown = -1;
}

void CConsoleProgress::setPos(int pos) {
    // The multiplication by 100 is done in long long. For example, range 0..2000 with pos 500
    // gives 500 * 100 / 2000 = 25.
    const long long span = m_high - m_low;
    const int percent =
        span == 0 ? 100
                  : static_cast<int>(std::clamp<long long>((pos - m_low) * 100LL / span, 0, 100));
    // With show false nothing is drawn, but isCancelled still reports the signal flag.
    if (percent == m_shown || !m_show)
        return;
    if (m_terminal) {
        const int filled = percent * BarWidth / 100;
        m_out << "\r  [" << std::string(filled, '#') << std::string(BarWidth - filled, ' ') << "] "
              << percent << "% " << m_title << "\x1b[K" << std::flush;
        m_barOpen = true;
    } else {
        if (m_shown >= 0 && percent < 100 && percent - m_shown < PlainStep)
            return;
        m_out << "  " << percent << "%\n" << std::flush;
    }
    m_shown = percent;
}

} // namespace Cli
