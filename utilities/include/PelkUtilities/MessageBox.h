// The one call through which logic classes ask or tell the user something. The GUI installs
// a responder that shows a dialog; the command line one that prints; tests one that answers
// from a script.
#pragma once

#include "PelkUtilities/WindowHandle.h"

#include <functional>
#include <string>

namespace PelkUtilities {

// Buttons and icons (may be combined with |); the values are the customary ones, so a
// responder can hand them to a platform dialog as they are.
enum MessageBoxFlags : unsigned {
    MbOk = 0x0,
    MbOkCancel = 0x1,
    MbYesNo = 0x4,
    MbIconError = 0x10,
    MbIconQuestion = 0x20,
    MbIconExclamation = 0x30,
    MbIconInformation = 0x40,
};

// The button that closed the box.
enum MessageBoxResult : int {
    IdOk = 1,
    IdCancel = 2,
    IdYes = 6,
    IdNo = 7,
};

using tMessageBoxResponder = std::function<int(HWND parent, const std::string& text,
                                               const std::string& caption, unsigned flags)>;

// Shows text (already translated) and returns the button chosen.
int messageBox(HWND parent, const std::string& text, const std::string& caption, unsigned flags);

// Installs a responder and returns the previous one. An empty responder restores the default,
// which writes "caption: text" to standard error and answers OK, or No to a Yes/No question
// (the choice that changes nothing).
tMessageBoxResponder setMessageBoxResponder(tMessageBoxResponder responder);

} // namespace PelkUtilities
