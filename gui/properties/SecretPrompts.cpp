#include "SecretPrompts.h"

#include "KeyfilePassword.h"
#include "PasswordDialogs.h"
#include "SecureText.h"

namespace QuorlinProperties {

namespace {

tSecretResponder g_responder;

bool askWithDialogs(const tSecretRequest& request, std::string& password, std::string& keyfile) {
    if (request.kind == tSecretKind::Current)
        return PelkWizard::askPassword(request.parent, request.keyfileField, password, keyfile);
    PelkWizard::CChangePasswordDlg dialog(request.parent);
    // The container's owner chooses freely here: an empty or short password is accepted.
    dialog.setStrengthChecks(false);
    dialog.setKeyfileField(request.keyfileField);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    password = dialog.password();
    keyfile = dialog.keyfile();
    return true;
}

} // namespace

bool askSecret(const tSecretRequest& request, std::string& effectivePassword) {
    std::string password;
    std::string keyfile;
    const bool answered = g_responder ? g_responder(request, password, keyfile)
                                      : askWithDialogs(request, password, keyfile);
    PelkContainers::tSecretText typed(std::move(password));
    PelkContainers::wipeString(password);
    if (!answered)
        return false;
    effectivePassword = request.keyfileField
                            ? PelkContainers::deriveKeyfilePassword(typed.str(), keyfile)
                            : typed.str();
    return true;
}

tSecretResponder setSecretResponder(tSecretResponder responder) {
    tSecretResponder previous = std::move(g_responder);
    g_responder = std::move(responder);
    return previous;
}

} // namespace QuorlinProperties
