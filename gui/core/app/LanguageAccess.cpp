/*
 * Holds the single language object in a file-level reference and routes translation through it.
 */
#include "app/LanguageAccess.h"

#include "PelkUtilities/Translate.h"

namespace QuorlinGui {

namespace {
PelkUtilities::RefPtr<PelkUtilities::ILanguage> g_language;
}

void setLanguage(PelkUtilities::RefPtr<PelkUtilities::ILanguage> language) {
    g_language = std::move(language);
    if (!g_language) {
        PelkUtilities::setTranslator({}, {});
        return;
    }
    // The lambdas capture the raw pointer, which stays valid because g_language holds the
    // reference until a later setLanguage replaces both it and the translator.
    PelkUtilities::ILanguage* object = g_language.get();
    PelkUtilities::setTranslator(
        [object](const std::string& english) {
            const char* text = object->translate(english.c_str());
            // A null translation becomes an empty string.
            return text != nullptr ? std::string(text) : std::string();
        },
        [object](PelkUtilities::HWND window) { object->translateWindow(window, true, false); });
}

PelkUtilities::ILanguage* language() {
    return g_language.get();
}

void translateMenu(QWidget* menu) {
    if (g_language && menu != nullptr)
        g_language->translateMenu(menu);
}

void translateWindow(QWidget* window) {
    if (g_language && window != nullptr)
        g_language->translateWindow(window, true, false);
}

} // namespace QuorlinGui
