// The staged task runner: runs named tasks one after another and shows their progress.
// Tasks run on the caller's thread and talk back through the IBuilder they are given.
#pragma once

#include "PelkUtilities/IRefCounted.h"
#include "PelkUtilities/WindowHandle.h"

#include <functional>

namespace PelkUtilities {

class IBuilder : public IRefCounted {
public:
    // True when the stage succeeded; false ends the run.
    using tTask = std::function<bool(IBuilder*)>;

    virtual void addTask(const char* name, tTask task) = 0; // 3: ignored during a run
    virtual void clearStages() = 0;                         // 4: ignored during a run
    virtual bool run(HWND parent, const char* title) = 0;   // 5: true when every task succeeded
                                                            //    and the user closed with OK
    virtual void processMessages() = 0;                     // 6: one turn of the UI pump
    virtual void setStageText(const char* text) = 0;        // 7
    virtual void setProgress(int percent) = 0;              // 8: 0..100
    virtual void showSecondLine(bool show) = 0;             // 9
    virtual void setStageText2(const char* text) = 0;       // 10
    virtual void setProgress2(int percent) = 0;             // 11
    virtual void setTitle(const char* text) = 0;            // 12
    virtual HWND getWindow() = 0;                           // 13: null outside a run
    virtual bool isCancelled() = 0;                         // 14: one pump turn, then the flag
    virtual void enableCancel(bool enable) = 0;             // 15
    virtual void setCancelQuestion(const char* text) = 0;   // 16
};

} // namespace PelkUtilities
