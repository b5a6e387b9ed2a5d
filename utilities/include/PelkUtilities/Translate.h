// Texts shown to the user pass through translate with their English wording as the key.
// Until a language is loaded the text comes back unchanged.
#pragma once

#include "PelkUtilities/WindowHandle.h"

#include <functional>
#include <string>

namespace PelkUtilities {

std::string translate(const std::string& english);
// Translates a window's own texts (caption, controls); nothing without a translator.
void translateWindow(HWND window);

using tTranslator = std::function<std::string(const std::string& english)>;
using tWindowTranslator = std::function<void(HWND window)>;

// Install the language object's operations; empty ones restore the pass-through.
void setTranslator(tTranslator translator, tWindowTranslator windowTranslator);

} // namespace PelkUtilities
