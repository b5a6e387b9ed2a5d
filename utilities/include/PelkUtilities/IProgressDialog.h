// A small modeless window with one text line, one bar and Cancel, shown while the caller's own
// loop works; the caller pumps it with processMessages and polls isCancelled.
#pragma once

#include "PelkUtilities/IRefCounted.h"
#include "PelkUtilities/WindowHandle.h"

namespace PelkUtilities {

class IProgressDialog : public IRefCounted {
public:
    virtual HWND getWindow() = 0;                 // 3
    virtual void setRange(int low, int high) = 0; // 4: no redraw
    virtual void setPos(int pos) = 0;             // 5: redrawn at once
    virtual void setText(const char* text) = 0;   // 6: redrawn at once
    virtual void setTitle(const char* text) = 0;  // 7
    virtual void processMessages() = 0;           // 8: one turn of the UI pump
    virtual bool isCancelled() = 0;               // 9: does not pump
    virtual void enableCancel(bool enable) = 0;   // 10
};

} // namespace PelkUtilities
