/*
 * Builds the text encrypter: a source field, a read-only result field, a password line and buttons
 * that hand the source text and password to PelkTools::encryptText or decryptText with the shared
 * tool settings. The result field shows armour with LF line ends. m_resultIsArmour, set only by a
 * successful encrypt, tells copyResult to put CR LF back. A failure leaves the result empty and
 * shows the tool's error under a heading.
 */
#include "CTextEncoderDlg.h"

#include "PelkUtilities/DialogHelpers.h"
#include "PelkUtilities/MessageBox.h"
#include "PelkUtilities/Translate.h"
#include "SecureText.h"
#include "TextEncoder.h"
#include "ToolControlIds.h"
#include "ui/ControlId.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>

using PelkUtilities::translate;
using PelkUtilities::translated;

namespace PelkToolsUi {

namespace {

template <typename T> T* withId(T* control, int id) {
    Desktop::setControlId(control, id);
    return control;
}

// Builds one of the two text fields in bold 18-pixel Tahoma; Tab moves focus instead of inserting
// a tab character.
QPlainTextEdit* textField(QWidget* parent, int id) {
    auto* edit = withId(new QPlainTextEdit(parent), id);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(18);
    font.setBold(true);
    edit->setFont(font);
    edit->setTabChangesFocus(true);
    return edit;
}

} // namespace

CTextEncoderDlg::CTextEncoderDlg(QWidget* parent) : CToolDialog(parent) {
    setWindowTitle(translated("Text encrypter"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(withId(new QLabel(translated("Source"), this), kIdTextSourceLabel), 0, 0);
    m_source = textField(this, kIdTextSource);
    grid->addWidget(m_source, 1, 0);
    grid->addWidget(withId(new QLabel(translated("Result"), this), kIdTextResultLabel), 2, 0);
    m_result = textField(this, kIdTextResult);
    m_result->setReadOnly(true);
    m_result->setLineWrapMode(QPlainTextEdit::NoWrap); // armoured lines stay whole
    grid->addWidget(m_result, 3, 0);

    auto* passwordRow = new QHBoxLayout;
    passwordRow->addWidget(withId(new QLabel(translated("Password"), this), kIdTextPasswordLabel));
    m_password = withId(new QLineEdit(this), kIdTextPassword);
    m_password->setEchoMode(QLineEdit::Password);
    passwordRow->addWidget(m_password, 1);
    m_hidePassword = withId(new QCheckBox(translated("Hide password"), this), kIdTextHidePassword);
    // The password starts masked; the toggled handler below switches the echo mode along with the
    // box.
    m_hidePassword->setChecked(true);
    passwordRow->addWidget(m_hidePassword);
    grid->addLayout(passwordRow, 4, 0);

    auto* buttons = new QHBoxLayout;
    // Adds a button that Enter does not trigger, wired to slot. It captures the layout by
    // reference, so it is used only while the constructor runs.
    auto button = [&](const char* english, int id, void (CTextEncoderDlg::*slot)()) {
        auto* b = withId(new QPushButton(translated(english), this), id);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, slot);
        buttons->addWidget(b);
        return b;
    };
    button("Encrypt", kIdTextEncrypt, &CTextEncoderDlg::encrypt);
    button("Decrypt", kIdTextDecrypt, &CTextEncoderDlg::decrypt);
    button("Copy", kIdTextCopy, &CTextEncoderDlg::copyResult);
    buttons->addStretch(1);
    button("OK", kIdOk, &CTextEncoderDlg::accept);
    grid->addLayout(buttons, 5, 0);
    // Extra height goes to the two text fields, rows 1 and 3.
    grid->setRowStretch(1, 1);
    grid->setRowStretch(3, 1);

    connect(m_hidePassword, &QCheckBox::toggled, this, [this](bool hide) {
        m_password->setEchoMode(hide ? QLineEdit::Password : QLineEdit::Normal);
    });
    // Shown as '*' like the rest of the program's masked fields.
    m_password->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    // Wide enough for a whole body line of 52 hexadecimal characters.
    const int line =
        QFontMetrics(m_result->font())
            .horizontalAdvance(QStringLiteral("0123456789ABCDEF").repeated(4).left(52));
    // The width is the measured line plus 60 pixels, but never under 560: a 600-pixel line gives
    // 660.
    resize(std::max(560, line + 60), 460);
}

// Clears the typed password from its field when the dialog is destroyed.
CTextEncoderDlg::~CTextEncoderDlg() {
    m_password->clear();
}

std::string CTextEncoderDlg::password() const {
    // The field's text as UTF-8.
    return m_password->text().toStdString();
}

void CTextEncoderDlg::showFailure(const char* english, const std::string& detail) {
    // A translated heading and a translated detail on two lines.
    PelkUtilities::messageBox(this, translate(english) + "\r\n" + translate(detail),
                              translate("Error"), PelkUtilities::MbOk | PelkUtilities::MbIconError);
}

void CTextEncoderDlg::encrypt() {
    // Cleared first so a failure leaves no stale result; the password is held in a tSecretText for
    // the call.
    m_result->clear();
    PelkContainers::tSecretText secret(password());
    std::string armoured, error;
    if (!PelkTools::encryptText(m_source->toPlainText().toStdString(), secret.str(),
                                PelkTools::toolSettings(), armoured, error)) {
        showFailure("Can not encrypt the text", error);
        return;
    }
    // The field breaks lines at LF (a CR would add an empty line); the armour itself, as Copy
    // hands it on, ends its lines in CR LF. Decryption takes either ending.
    m_result->setPlainText(QString::fromStdString(armoured).remove(QLatin1Char('\r')));
    // Set only after success, so Copy adds CR LF only to armour.
    m_resultIsArmour = true;
}

void CTextEncoderDlg::decrypt() {
    m_result->clear();
    // Plain text is copied as shown, so the flag drops before anything can fail.
    m_resultIsArmour = false;
    PelkContainers::tSecretText secret(password());
    std::string text, error;
    if (!PelkTools::decryptText(m_source->toPlainText().toStdString(), secret.str(),
                                PelkTools::toolSettings(), text, error)) {
        showFailure("Can not decrypt the message", error);
        return;
    }
    m_result->setPlainText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    // The decrypted bytes are wiped once the field has them.
    PelkContainers::wipeString(text);
}

void CTextEncoderDlg::copyResult() {
    m_result->selectAll();
    QString text = m_result->toPlainText();
    // Turns each LF back into CR LF, the armour's own line ending.
    if (m_resultIsArmour)
        text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    QApplication::clipboard()->setText(text);
}

} // namespace PelkToolsUi
