// The password questions of the properties dialog and the restore wizard: the current password
// (with a keyfile where keyfiles are allowed) and a new one. Tests answer them through a
// responder, as they answer message boxes.
#pragma once

#include <QWidget>

#include <functional>
#include <string>

namespace QuorlinProperties {

enum class tSecretKind { Current, New };

struct tSecretRequest {
    QWidget* parent = nullptr;
    tSecretKind kind = tSecretKind::Current;
    bool keyfileField = false;
    // New passwords: the shared password rule, with the user's AllowWeakPasswords setting.
    bool allowWeakPasswords = false;
    std::string container; // the file the password is for, named in the question
    bool encrypted = true; // new passwords: false for "None", where any password will do
};

// Fills password and keyfile and returns true, or false when the user cancelled.
using tSecretResponder =
    std::function<bool(const tSecretRequest& request, std::string& password, std::string& keyfile)>;

// The effective password (the typed one combined with the keyfile when keyfiles are allowed),
// or false when the user cancelled. A new password that breaks the password rule is refused
// with its reason and asked for again.
bool askSecret(const tSecretRequest& request, std::string& effectivePassword);

// Returns the previous responder; an empty one restores the dialogs.
tSecretResponder setSecretResponder(tSecretResponder responder);

} // namespace QuorlinProperties
