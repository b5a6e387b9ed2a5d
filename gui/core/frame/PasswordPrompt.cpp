/*
 * Gets the password for a mount, either from a responder that has been installed or from a modal
 * masked input dialog. The responder is one file-wide function. `setPasswordResponder` swaps it
 * and hands back the previous one, so tests can install their own and later restore it.
 * `askPassword` chooses between the two each time it is called.
 */
#include "frame/PasswordPrompt.h"

#include "PelkUtilities/Translate.h"

#include <QInputDialog>
#include <QLineEdit>

namespace QuorlinGui {

namespace {

tPasswordResponder g_responder;

// The label shows the container, a blank line and the translated "Password:". On cancel,
// `password` is left untouched and false is returned. On accept, `password` receives the UTF-8
// bytes.
bool prompt(QWidget* parent, const QString& container, std::string& password) {
    QInputDialog dialog(parent);
    dialog.setWindowTitle(QString::fromStdString(PelkUtilities::translate("Mount container")));
    dialog.setLabelText(container + "\n\n" +
                        QString::fromStdString(PelkUtilities::translate("Password:")));
    dialog.setTextEchoMode(QLineEdit::Password);
    dialog.setMinimumWidth(420);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    QString typed = dialog.textValue();
    QByteArray bytes = typed.toUtf8();
    password.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
    // Our copies go; the dialog's own buffer ends with it.
    bytes.fill('\0');
    typed.fill(QChar(0));
    dialog.setTextValue(QString());
    return true;
}

} // namespace

bool askPassword(QWidget* parent, const QString& container, std::string& password) {
    // An empty `std::function` converts to false, so with no responder the real prompt is shown.
    return g_responder ? g_responder(parent, container, password)
                       : prompt(parent, container, password);
}

tPasswordResponder setPasswordResponder(tPasswordResponder responder) {
    tPasswordResponder previous = std::move(g_responder);
    g_responder = std::move(responder);
    return previous;
}

} // namespace QuorlinGui
