/*
 * Routes every message box through one replaceable responder held in a function-local static.
 * messageBox calls whichever responder is installed, and setMessageBoxResponder swaps it and
 * returns the old one. The default prints the caption and text to stderr and answers without
 * asking.
 */
#include "PelkUtilities/MessageBox.h"

#include <cstdio>
#include <utility>

namespace PelkUtilities {

namespace {

int defaultResponder(HWND, const std::string& text, const std::string& caption, unsigned flags) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    // The low four bits of the flags give the button set. A yes/no question gets No; anything else
    // gets OK.
    if ((flags & 0xF) == MbYesNo)
        return IdNo;
    return IdOk;
}

tMessageBoxResponder& responder() {
    static tMessageBoxResponder current = defaultResponder;
    return current;
}

} // namespace

int messageBox(HWND parent, const std::string& text, const std::string& caption, unsigned flags) {
    return responder()(parent, text, caption, flags);
}

tMessageBoxResponder setMessageBoxResponder(tMessageBoxResponder next) {
    // A null responder restores the default, so the slot always holds something callable.
    if (!next)
        next = defaultResponder;
    return std::exchange(responder(), std::move(next));
}

} // namespace PelkUtilities
