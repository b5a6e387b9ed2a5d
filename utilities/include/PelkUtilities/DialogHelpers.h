// What every window of the program writes the same way: a translated text as Qt takes it, the
// error box, and the wait cursor while a slow call runs.
#pragma once

#include "PelkUtilities/MessageBox.h"
#include "PelkUtilities/Translate.h"

#include <QApplication>
#include <QString>

#include <string>

namespace PelkUtilities {

inline QString translated(const std::string& english) {
    return QString::fromStdString(translate(english));
}

// The text is shown as given: translate it first unless it is made up of translated parts.
inline void showErrorBox(HWND parent, const std::string& text) {
    messageBox(parent, text, translate("Error"), MbOk | MbIconError);
}

class CWaitCursor final {
public:
    CWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CWaitCursor() { QApplication::restoreOverrideCursor(); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};

} // namespace PelkUtilities
