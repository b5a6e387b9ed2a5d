// The creation tasks' runner on a console: one line per stage, a progress bar on a terminal,
// plain percentages otherwise.
#pragma once

#include "PelkUtilities/IBuilder.h"
#include "PelkUtilities/RefPtr.h"

#include <atomic>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace Cli {

class CConsoleBuilder final : public PelkUtilities::IBuilder {
public:
    CConsoleBuilder(std::ostream& out, bool terminal);

    static PelkUtilities::RefPtr<PelkUtilities::IBuilder> create(std::ostream& out, bool terminal);

    void AddRef() override { ++m_count; }
    void Release() override;

    void addTask(const char* name, tTask task) override;
    void clearStages() override;
    bool run(PelkUtilities::HWND parent, const char* title) override;
    void processMessages() override {}
    void setStageText(const char* text) override;
    void setProgress(int percent) override;
    void showSecondLine(bool) override {}
    void setStageText2(const char*) override {}
    void setProgress2(int) override {}
    void setTitle(const char*) override {}
    PelkUtilities::HWND getWindow() override { return nullptr; }
    bool isCancelled() override { return false; }
    void enableCancel(bool) override {}
    void setCancelQuestion(const char*) override {}

private:
    void endProgressLine();

    std::ostream& m_out;
    const bool m_terminal;
    std::atomic<int> m_count{0};
    std::vector<std::pair<std::string, tTask>> m_tasks;
    bool m_running = false;
    int m_shown = -1;        // the last percentage printed in this stage
    bool m_barOpen = false;  // a bar line waits for its end
    std::string m_stageText; // shown beside the bar
};

} // namespace Cli
