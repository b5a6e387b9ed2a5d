// The language table: English text -> translation, loaded from "key=value" files, and the walks
// that translate a window tree and a menu tree in place.
#pragma once

#include "PelkUtilities/IRefCounted.h"
#include "PelkUtilities/WindowHandle.h"

namespace PelkUtilities {

class ILanguage : public IRefCounted {
public:
    // False when the file cannot be opened (the table is unchanged).
    virtual bool load(const char* path) = 0; // 3
    // Null for an empty text; the stored translation when the text is a key; otherwise the
    // argument itself. The result lives until the table is cleared or the key changes.
    virtual const char* lookup(const char* text) = 0;    // 4
    virtual const char* translate(const char* text) = 0; // 5: same as lookup
    // Translates the window (unless skipSelf) and, when recursive, every descendant once.
    // Widgets a person types into are never changed.
    virtual void translateWindow(HWND window, bool recursive, bool skipSelf) = 0; // 6
    // Translates every action of a menu or menu bar and of its submenus.
    virtual void translateMenu(HMENU menu) = 0; // 7
    virtual void clear() = 0;                   // 8
};

} // namespace PelkUtilities
