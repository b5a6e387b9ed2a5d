// A task runner without a window: runs the stages in order like the dialog does and records
// what the tasks report, so tests can check texts, bars and cancelling.
#pragma once

#include "PelkUtilities/IBuilder.h"

#include <functional>
#include <string>
#include <vector>

namespace ContainersTest {

class CRecordingBuilder final : public PelkUtilities::IBuilder {
public:
    struct Stage {
        std::string name;
        tTask task;
        bool done = false;
        bool failed = false;
    };

    void AddRef() override { ++m_count; }
    void Release() override;

    void addTask(const char* name, tTask task) override;
    void clearStages() override;
    bool run(PelkUtilities::HWND parent, const char* title) override;
    void processMessages() override;
    void setStageText(const char* text) override;
    void setProgress(int percent) override;
    void showSecondLine(bool) override {}
    void setStageText2(const char*) override {}
    void setProgress2(int) override {}
    void setTitle(const char* text) override { m_title = text; }
    PelkUtilities::HWND getWindow() override;
    bool isCancelled() override;
    void enableCancel(bool enable) override { m_cancelEnabled.push_back(enable); }
    void setCancelQuestion(const char* text) override { m_cancelQuestion = text; }

    // Cancel is "pressed" once this returns true for the progress value last set.
    std::function<bool(int lastProgress)> cancelWhen;

    std::vector<Stage> stages;
    std::vector<std::string> stageTexts;
    std::vector<int> progress;
    std::vector<bool> m_cancelEnabled;
    std::string m_title;
    std::string m_cancelQuestion;
    int pumpTurns = 0;
    bool running = false;
    bool cancelRequested = false;
    bool* deletedFlag = nullptr; // set true when the last count goes

private:
    int m_count = 0;
};

} // namespace ContainersTest
