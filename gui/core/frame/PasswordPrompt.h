// The password a mount needs, asked in a small prompt until the mount dialog exists. Tests
// answer it through a responder, as they answer message boxes.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <string>

namespace QuorlinGui {

// Fills password and returns true, or false when the user cancelled.
using tPasswordResponder =
    std::function<bool(QWidget* parent, const QString& container, std::string& password)>;

bool askPassword(QWidget* parent, const QString& container, std::string& password);
// Returns the previous responder; an empty one restores the prompt.
tPasswordResponder setPasswordResponder(tPasswordResponder responder);

} // namespace QuorlinGui
