#include "SecretEdit.h"

#include "ui/ControlId.h"
#include "ui/DialogUnits.h"

#include <QByteArray>
#include <QLineEdit>
#include <QString>

#include <string.h>

namespace PelkWizard {

QLineEdit* createSecretEdit(QWidget* parent, int controlId) {
    auto* edit = new QLineEdit(parent);
    edit->setEchoMode(QLineEdit::Password);
    edit->setMinimumWidth(Desktop::DialogUnits(edit).x(160));
    edit->setContextMenuPolicy(Qt::NoContextMenu); // no copying the password out
    Desktop::setControlId(edit, controlId);
    return edit;
}

bool wipeSharedText(const QString& text, int holders) {
    auto& pointer = const_cast<QString&>(text).data_ptr();
    QArrayData* header = pointer.d_ptr();
    if (header == nullptr || header->ref_.loadRelaxed() != holders || text.isEmpty())
        return false;
    explicit_bzero(pointer.data(), sizeof(char16_t) * static_cast<size_t>(text.size()));
    return true;
}

void wipeSecretEdit(QLineEdit* edit) {
    // text() shares the edit's buffer: the edit and this copy are its two holders.
    const QString shared = edit->text();
    wipeSharedText(shared, 2);
    // setText, unlike clear(), also drops the edit's undo records of the typed characters.
    edit->setText(QString());
}

std::string readSecret(const QLineEdit* edit) {
    QByteArray utf8 = edit->text().toUtf8();
    std::string secret(utf8.constData(), static_cast<size_t>(utf8.size()));
    explicit_bzero(utf8.data(), static_cast<size_t>(utf8.size()));
    return secret;
}

std::string takeSecret(QLineEdit* edit) {
    std::string secret = readSecret(edit);
    wipeSecretEdit(edit);
    return secret;
}

} // namespace PelkWizard
