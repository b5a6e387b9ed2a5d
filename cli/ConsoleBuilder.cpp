/*
 * Implements the creation tasks' runner on a console. Tasks are queued with addTask; run then
 * executes them in order, printing each task's name and drawing that task's progress. Reference
 * counting through AddRef and Release owns the object, which is why create hands it straight to a
 * RefPtr. On a terminal, progress is a bar redrawn in place with an erase-to-end escape; otherwise
 * a line is printed per ten points.
 */
#include "ConsoleBuilder.h"

#include <algorithm>
#include <ostream>

namespace Cli {

namespace {
constexpr int BarWidth = 40;
constexpr int PlainStep = 10; // without a terminal, one line per tenth
} // namespace

CConsoleBuilder::CConsoleBuilder(std::ostream& out, bool terminal)
    : m_out(out), m_terminal(terminal) {}

PelkUtilities::RefPtr<PelkUtilities::IBuilder> CConsoleBuilder::create(std::ostream& out,
                                                                       bool terminal) {
    return PelkUtilities::RefPtr<PelkUtilities::IBuilder>(new CConsoleBuilder(out, terminal));
}

void CConsoleBuilder::Release() {
    // Deletes itself when the count drops to zero, so the object must come from new, as it does in
    // create.
    if (--m_count == 0)
        delete this;
}

void CConsoleBuilder::addTask(const char* name, tTask task) {
    // While run walks the list, adding is ignored, which keeps the loop's iteration valid;
    // clearStages is guarded the same way.
    if (!m_running)
        m_tasks.emplace_back(name ? name : "", std::move(task));
}

void CConsoleBuilder::clearStages() {
    if (!m_running)
        m_tasks.clear();
}

bool CConsoleBuilder::run(PelkUtilities::HWND, const char* title) {
    if (title != nullptr && *title != '\0')
        m_out << title << "\n";
    m_running = true;
    bool done = true;
    // Each stage starts with a fresh bar state. An empty task counts as a failure. The first
    // failure stops the remaining tasks and makes run return false; an empty list returns true.
    for (auto& [name, task] : m_tasks) {
        m_out << name << "\n" << std::flush;
        m_shown = -1;
        m_stageText.clear();
        done = task && task(this);
        endProgressLine();
        if (!done)
            break;
    }
    m_running = false;
    return done;
}

void CConsoleBuilder::setStageText(const char* text) {
    m_stageText = text ? text : "";
}

void CConsoleBuilder::setProgress(int percent) {
    percent = std::clamp(percent, 0, 100);
    if (m_terminal) {
        // A repeated percentage is still redrawn while the bar is open, so a changed stage text
        // appears.
        if (percent == m_shown && !m_barOpen)
            return;
        // With 40 columns, 37% fills 37 * 40 / 100 = 14 cells with '#' and leaves 26 blank.
        const int filled = percent * BarWidth / 100;
        m_out << "\r  [" << std::string(filled, '#') << std::string(BarWidth - filled, ' ') << "] "
              << percent << "% " << m_stageText << "\x1b[K" << std::flush;
        m_barOpen = true;
    } else {
        // Without a terminal, a line is printed only after a rise of at least 10 points over the
        // last printed value, or at 100. The sequence 0, 12, 15, 23 prints 0, 12 and 23.
        if (m_shown >= 0 && percent < 100 && percent - m_shown < PlainStep)
            return;
        // Stops 100 from printing twice.
        if (percent == m_shown)
            return;
        m_out << "  " << percent << "%\n" << std::flush;
    }
    m_shown = percent;
}

void CConsoleBuilder::endProgressLine() {
    // Ends an open bar line so that the next stage's name starts on a new line.
    if (m_barOpen)
        m_out << "\n" << std::flush;
    m_barOpen = false;
}

} // namespace Cli
