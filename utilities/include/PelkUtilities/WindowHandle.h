// Handles as the utility interfaces pass them around. A window is a widget (null where there is
// no window: command line, tests); a menu is a menu or a menu bar, whose actions are its items;
// a module stands for the program's resources, which Qt keeps process-wide.
#pragma once

class QWidget;

namespace PelkUtilities {

using HWND = QWidget*;
using HMENU = QWidget*;
using HMODULE = void*;

} // namespace PelkUtilities
