/*
 * Asks for a current or a new password, either through a test responder when one is set or through
 * the wizard's password dialogs, and turns the answer into the effective password. askSecret
 * checks a new password against the shared password rule itself and asks again after an error box,
 * while a current password is taken as typed. When keyfileField is set, the typed text and the
 * keyfile are combined into the effective password; otherwise the typed text is returned.
 */
#include "SecretPrompts.h"

#include "KeyfilePassword.h"
#include "PasswordDialogs.h"
#include "PasswordRule.h"
#include "SecureText.h"

#include "PelkUtilities/DialogHelpers.h"

#include <QFileInfo>
#include "PelkUtilities/Translate.h"

namespace QuorlinProperties {

namespace {

// Empty unless a test has set one. It is shared by every askSecret call.
tSecretResponder g_responder;

bool askWithDialogs(const tSecretRequest& request, std::string& password, std::string& keyfile) {
    const QString subject = QFileInfo(QString::fromStdString(request.container)).fileName();
    // Current asks for the password, and the keyfile where allowed, naming the file. New opens the
    // change dialog, which runs strength checks only when request.encrypted is true.
    if (request.kind == tSecretKind::Current)
        return PelkWizard::askPassword(request.parent, request.keyfileField, password, keyfile,
                                       subject);
    PelkWizard::CChangePasswordDlg dialog(request.parent);
    dialog.setSubject(subject);
    dialog.setStrengthChecks(request.encrypted);
    dialog.setAllowWeakPasswords(request.allowWeakPasswords);
    dialog.setKeyfileField(request.keyfileField);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    password = dialog.password();
    keyfile = dialog.keyfile();
    return true;
}

} // namespace

bool askSecret(const tSecretRequest& request, std::string& effectivePassword) {
    for (;;) {
        std::string password;
        std::string keyfile;
        const bool answered = g_responder ? g_responder(request, password, keyfile)
                                          : askWithDialogs(request, password, keyfile);
        // The typed text moves into tSecretText, and the local string is wiped as well.
        PelkContainers::tSecretText typed(std::move(password));
        PelkContainers::wipeString(password);
        if (!answered)
            return false;
        // The dialog refuses such a password itself; this holds for every way of answering.
        const auto strength =
            request.kind == tSecretKind::New
                ? PelkContainers::checkPasswordStrength(typed.str(), request.allowWeakPasswords,
                                                        request.encrypted)
                : PelkContainers::tPasswordStrength::Acceptable;
        if (strength != PelkContainers::tPasswordStrength::Acceptable) {
            PelkUtilities::showErrorBox(
                request.parent,
                PelkUtilities::translate(PelkContainers::passwordStrengthMessage(strength)));
            // Loops back to the prompt, so the user answers again after reading the reason.
            continue;
        }
        // With keyfileField set, the effective password is derived from both answers, and the
        // keyfile is otherwise ignored.
        effectivePassword = request.keyfileField
                                ? PelkContainers::deriveKeyfilePassword(typed.str(), keyfile)
                                : typed.str();
        return true;
    }
}

tSecretResponder setSecretResponder(tSecretResponder responder) {
    // The old responder is handed back, so a caller can put it back later.
    tSecretResponder previous = std::move(g_responder);
    g_responder = std::move(responder);
    return previous;
}

} // namespace QuorlinProperties
