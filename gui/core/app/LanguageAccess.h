// The program's one language object, for the walks that translate menus and windows. Set by
// the application at start-up; without one, texts stay English.
#pragma once

#include "PelkUtilities/ILanguage.h"
#include "PelkUtilities/RefPtr.h"

class QWidget;

namespace QuorlinGui {

// Installs the object, and PelkUtilities::translate over it (null: English again).
void setLanguage(PelkUtilities::RefPtr<PelkUtilities::ILanguage> language);
PelkUtilities::ILanguage* language();

// The walks, when a language object is there.
void translateMenu(QWidget* menu);
void translateWindow(QWidget* window);

} // namespace QuorlinGui
