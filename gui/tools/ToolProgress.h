// Where a tool's long job reports progress and learns of a cancel: the desktop's progress
// dialog, a console bar, or nothing (null).
#pragma once

namespace PelkTools {

class IToolProgress {
public:
    virtual ~IToolProgress() = default;
    virtual void setRange(int low, int high) = 0;
    virtual void setPos(int pos) = 0;
    virtual void setText(const char* text) = 0;
    virtual void setTitle(const char* text) = 0;
    // One turn of the user interface between blocks of work.
    virtual void processMessages() = 0;
    virtual bool isCancelled() = 0;
};

} // namespace PelkTools
