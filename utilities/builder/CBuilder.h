// The staged task runner: named tasks run one after another inside a modal dialog.
#pragma once

#include "PelkUtilities/IBuilder.h"

#include <string>
#include <vector>

namespace PelkUtilities {

class CBuilderDlg;

class CBuilder final : public IBuilder {
public:
    struct Stage {
        std::string name;
        tTask task;
        bool done = false;
        bool running = false; // stays set on the stage that failed
        bool failed = false;
    };

    CBuilder() = default;
    CBuilder(const CBuilder&) = delete;
    CBuilder& operator=(const CBuilder&) = delete;

    void AddRef() override;
    void Release() override;

    void addTask(const char* name, tTask task) override;
    void clearStages() override;
    bool run(HWND parent, const char* title) override;
    void processMessages() override;
    void setStageText(const char* text) override;
    void setProgress(int percent) override;
    void showSecondLine(bool show) override;
    void setStageText2(const char* text) override;
    void setProgress2(int percent) override;
    void setTitle(const char* text) override;
    HWND getWindow() override;
    bool isCancelled() override;
    void enableCancel(bool enable) override;
    void setCancelQuestion(const char* text) override;

    std::vector<Stage>& stages() { return m_stages; }

private:
    int m_count = 0;
    std::string m_cancelQuestion = "Are you sure to cancel operation ?";
    bool m_secondLine = false;
    std::vector<Stage> m_stages;
    CBuilderDlg* m_dialog = nullptr;
};

// One turn of the user-interface thread's event loop, as the runner and the progress dialog
// give it to long work on that thread.
void pumpOnce();

} // namespace PelkUtilities
