// The rules a new password and its keyfile must meet, without widgets, so the dialogs and the
// command line judge alike.
#pragma once

#include "PasswordRule.h"

#include <string>

namespace PelkWizard {

struct tPasswordPolicy {
    bool strengthChecks = true;      // empty and short passwords are refused
    bool allowWeakPasswords = false; // the setting: short (but not empty) ones pass
    bool keyfileField = false;       // the keyfile is asked for and checked
};

enum class PasswordProblem { None, NotEqual, Empty, TooShort, KeyfileMissing };

using PelkContainers::kMinimumPasswordLength;
using PelkContainers::passwordLength;

// An empty path (no keyfile) or one naming an existing file that is not a folder.
bool keyfilePathAcceptable(const std::string& path);

// The first rule broken, in the order the user is told.
PasswordProblem checkNewPassword(const std::string& password, const std::string& confirmation,
                                 const std::string& keyfile, const tPasswordPolicy& policy);

struct tProblemMessage {
    const char* text = nullptr; // English; shown through translate
    unsigned flags = 0;         // message box icon
    bool focusPassword = false;
};

tProblemMessage describeProblem(PasswordProblem problem);

} // namespace PelkWizard
