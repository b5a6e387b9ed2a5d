/*
 * Keeps an optional text translator and window translator in a function-local static. translate
 * and translateWindow use them when set; otherwise text passes through unchanged and windows are
 * left alone. setTranslator replaces both together.
 */
#include "PelkUtilities/Translate.h"

#include <utility>

namespace PelkUtilities {

namespace {

struct Translators {
    tTranslator text;
    tWindowTranslator window;
};

Translators& translators() {
    static Translators current;
    return current;
}

} // namespace

std::string translate(const std::string& english) {
    const tTranslator& text = translators().text;
    // With no text translator installed, the English text is returned unchanged.
    return text ? text(english) : english;
}

void translateWindow(HWND window) {
    const tWindowTranslator& translateOne = translators().window;
    // A null window handle is never passed to the window translator.
    if (translateOne && window != nullptr)
        translateOne(window);
}

void setTranslator(tTranslator translator, tWindowTranslator windowTranslator) {
    translators() = Translators{std::move(translator), std::move(windowTranslator)};
}

} // namespace PelkUtilities
