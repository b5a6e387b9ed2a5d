/*
 * Judges a new password and its keyfile path, and maps each problem to the text and icon the
 * dialogs show. checkNewPassword returns the first rule broken, and describeProblem turns that
 * into a tProblemMessage.
 */
#include "PasswordRules.h"

#include "PelkUtilities/MessageBox.h"

#include <filesystem>
#include <system_error>

namespace PelkWizard {

bool keyfilePathAcceptable(const std::string& path) {
    if (path.empty())
        return true;
    std::error_code error;
    // The error_code overload reports a missing or unreadable path in error instead of throwing,
    // and such a path then fails.
    const auto status = std::filesystem::status(path, error);
    return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

PasswordProblem checkNewPassword(const std::string& password, const std::string& confirmation,
                                 const std::string& keyfile, const tPasswordPolicy& policy) {
    // The mismatch check runs before strength, so "abc" against "abd" reports NotEqual, not
    // TooShort.
    if (password != confirmation)
        return PasswordProblem::NotEqual;
    if (policy.strengthChecks) {
        switch (PelkContainers::checkPasswordStrength(password, policy.allowWeakPasswords)) {
        case PelkContainers::tPasswordStrength::Empty:
            return PasswordProblem::Empty;
        case PelkContainers::tPasswordStrength::TooShort:
            return PasswordProblem::TooShort;
        case PelkContainers::tPasswordStrength::Acceptable:
            break;
        }
    }
    // The keyfile is judged last, and only while its field is shown.
    if (policy.keyfileField && !keyfilePathAcceptable(keyfile))
        return PasswordProblem::KeyfileMissing;
    return PasswordProblem::None;
}

tProblemMessage describeProblem(PasswordProblem problem) {
    using namespace PelkUtilities;
    switch (problem) {
    case PasswordProblem::NotEqual:
        return {"Password and confirmation are not equal", MbIconError, true};
    case PasswordProblem::Empty:
        return {"Password can not be empty", MbIconError, false};
    case PasswordProblem::TooShort:
        return {"Password must be as least 8 characters long", MbIconError, true};
    case PasswordProblem::KeyfileMissing:
        return {"Invalid secret keyfile path", MbIconExclamation, false};
    case PasswordProblem::None:
        break;
    }
    // None yields a message whose text is null.
    return {};
}

} // namespace PelkWizard
