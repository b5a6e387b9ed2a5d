// A window as the utility interfaces pass it around: the GUI's top-level widget, or null
// where there is no window (command line, tests).
#pragma once

namespace PelkUtilities {

using HWND = void*;

} // namespace PelkUtilities
