// Reading a masked edit without leaving the password behind in the widget's memory.
#pragma once

#include <string>

class QLineEdit;
class QString;
class QWidget;

namespace PelkWizard {

// A masked line edit for passwords.
QLineEdit* createSecretEdit(QWidget* parent, int controlId);

// The edit's text as UTF-8; the edit's own buffer and the conversion's are overwritten with
// zeros and the edit is emptied.
std::string takeSecret(QLineEdit* edit);

// The edit's text as UTF-8, leaving the edit as it is; the conversion buffer is wiped.
std::string readSecret(const QLineEdit* edit);

// Overwrites text's characters with zeros in place, but only when exactly `holders` strings
// share its buffer: a buffer someone else also holds (or static text) is left alone, since
// wiping it would change their string. True when wiped.
bool wipeSharedText(const QString& text, int holders);

// Overwrites the edit's text buffer and empties it (a dialog closed without OK).
void wipeSecretEdit(QLineEdit* edit);

} // namespace PelkWizard
