/*
 * Builds the password dialogs on a shared base that holds the entered password and keyfile and
 * wipes the masked edits whenever a dialog closes. Each dialog's accept validates, wipes any
 * earlier password and moves the edit's text into m_password through takeSecret, which also clears
 * the edit. askPassword copies the results out before the dialog's destructor wipes them.
 */
#include "PasswordDialogs.h"

#include "ui/WindowPlacement.h"

#include "PelkUtilities/MessageBox.h"
#include "PelkUtilities/Translate.h"
#include "SecretEdit.h"
#include "ui/ControlId.h"
#include "ui/DialogUnits.h"
#include "ui/Dialogs.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <string.h>

namespace PelkWizard {

namespace {

// Not `tr`: inside a widget's own functions that name is QObject::tr, past the language file.
QString trText(const char* english) {
    // translate works on std::string, so the text passes through UTF-8 both ways.
    return QString::fromStdString(PelkUtilities::translate(english));
}

QLabel* label(QWidget* parent, const char* text, int id, QWidget* buddy) {
    auto* result = new QLabel(trText(text), parent);
    Desktop::setControlId(result, id);
    // The buddy lets the label's mnemonic move focus to the edit.
    result->setBuddy(buddy);
    return result;
}

// "Secret keyfile" edit with its "..." button, which picks an existing file.
QWidget* keyfileRow(QWidget* parent, QLineEdit*& edit) {
    auto* row = new QWidget(parent);
    auto* layout = new QGridLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    edit = new QLineEdit(row);
    Desktop::setControlId(edit, kIdKeyfile);
    auto* browse = new QPushButton(QStringLiteral("..."), row);
    Desktop::setControlId(browse, kIdKeyfileBrowse);
    // Otherwise the browse button, once focused, would take Enter away from OK.
    browse->setAutoDefault(false);
    // Sixteen dialog units wide, so it scales with the font like the other widths here.
    browse->setFixedWidth(Desktop::DialogUnits(row).x(16));
    layout->addWidget(label(row, "Secret keyfile", kIdKeyfileLabel, edit), 0, 0, 1, 2);
    layout->addWidget(edit, 1, 0);
    layout->addWidget(browse, 1, 1);
    QObject::connect(browse, &QPushButton::clicked, row, [row, edit] {
        Desktop::tFileDialogRequest request;
        request.kind = Desktop::FileDialogKind::Open;
        request.parent = row->window();
        request.caption = trText("Secret keyfile");
        // The chooser opens at the path already typed.
        request.directory = edit->text();
        request.filter = trText("All files (*)");
        const QString chosen = Desktop::askForFile(request);
        // An empty answer leaves the typed path as it was.
        if (!chosen.isEmpty())
            edit->setText(chosen);
    });
    return row;
}

QDialogButtonBox* okCancel(QDialog* dialog) {
    auto* box = new QDialogButtonBox(dialog);
    QPushButton* ok = box->addButton(trText("OK"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = box->addButton(trText("Cancel"), QDialogButtonBox::RejectRole);
    Desktop::setControlId(ok, kIdDialogOk);
    Desktop::setControlId(cancel, kIdDialogCancel);
    // Enter presses OK.
    ok->setDefault(true);
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

void wipe(std::string& text) {
    // Zeroes the whole allocation up to capacity, not only the current characters, so bytes left
    // over from a longer earlier value are cleared too.
    explicit_bzero(text.data(), text.capacity());
    text.clear();
}

void tell(QWidget* parent, const tProblemMessage& message) {
    PelkUtilities::messageBox(parent, PelkUtilities::translate(message.text),
                              PelkUtilities::translate("Error"), message.flags);
}

} // namespace

// An empty subject leaves the title unchanged; "Please enter password" with "notes.qvc" becomes
// "Please enter password - notes.qvc".
void CSecretDialog::setSubject(const QString& subject) {
    if (!subject.isEmpty())
        setWindowTitle(windowTitle() + QStringLiteral(" - ") + subject);
}

void CSecretDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centring comes after the base call so the dialog already has its shown size.
    Desktop::centreOnParent(this);
}

CSecretDialog::CSecretDialog(QWidget* parent) : QDialog(parent) {
    setMinimumWidth(Desktop::DialogUnits(this).x(180));
}

CSecretDialog::~CSecretDialog() {
    wipe(m_password);
}

void CSecretDialog::done(int result) {
    // Runs on accept and reject alike; only edits whose echo mode is not Normal count as masked,
    // so the keyfile path edit keeps its text.
    for (QLineEdit* edit : findChildren<QLineEdit*>()) {
        if (edit->echoMode() != QLineEdit::Normal)
            wipeSecretEdit(edit);
    }
    QDialog::done(result);
}

CPasswordDlg::CPasswordDlg(QWidget* parent, const QString& initialText) : CSecretDialog(parent) {
    setWindowTitle(trText("Please enter password"));
    auto* layout = new QVBoxLayout(this);
    m_edit = createSecretEdit(this, kIdPassword);
    // An initial text sits in the masked edit and is wiped with it on close, like typed text.
    m_edit->setText(initialText);
    layout->addWidget(m_edit);
    layout->addWidget(okCancel(this));
    // Translation runs last so it reaches every control created above.
    PelkUtilities::translateWindow(this);
}

void CPasswordDlg::accept() {
    // The earlier value is zeroed before the string is reassigned, so it is not left in a freed
    // buffer.
    wipe(m_password);
    m_password = takeSecret(m_edit);
    CSecretDialog::accept();
}

CPasswordWithKeyFileDlg::CPasswordWithKeyFileDlg(QWidget* parent) : CSecretDialog(parent) {
    setWindowTitle(trText("Please enter password"));
    auto* layout = new QVBoxLayout(this);
    m_passwordEdit = createSecretEdit(this, kIdPassword);
    layout->addWidget(label(this, "Password", kIdPasswordLabel, m_passwordEdit));
    layout->addWidget(m_passwordEdit);
    layout->addWidget(keyfileRow(this, m_keyfileEdit));
    layout->addWidget(okCancel(this));
    PelkUtilities::translateWindow(this);
}

void CPasswordWithKeyFileDlg::accept() {
    const std::string keyfile = m_keyfileEdit->text().toStdString();
    // An empty path passes; a wrong one keeps the dialog open with the password still in its edit.
    if (!keyfilePathAcceptable(keyfile)) {
        tell(this, describeProblem(PasswordProblem::KeyfileMissing));
        return;
    }
    m_keyfile = keyfile;
    wipe(m_password);
    m_password = takeSecret(m_passwordEdit);
    CSecretDialog::accept();
}

CChangePasswordDlg::CChangePasswordDlg(QWidget* parent) : CSecretDialog(parent) {
    setWindowTitle(trText("Enter password"));
    auto* layout = new QVBoxLayout(this);
    m_passwordEdit = createSecretEdit(this, kIdPassword);
    m_confirmationEdit = createSecretEdit(this, kIdConfirmation);
    layout->addWidget(label(this, "Password", kIdPasswordLabel, m_passwordEdit));
    layout->addWidget(m_passwordEdit);
    layout->addWidget(label(this, "Confirm password", kIdConfirmationLabel, m_confirmationEdit));
    layout->addWidget(m_confirmationEdit);

    m_keyfileRow = new QWidget(this);
    auto* rowLayout = new QVBoxLayout(m_keyfileRow);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    auto* separator = new QFrame(m_keyfileRow);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    Desktop::setControlId(separator, kIdKeyfileSeparator);
    rowLayout->addWidget(separator);
    rowLayout->addWidget(keyfileRow(m_keyfileRow, m_keyfileEdit));
    layout->addWidget(m_keyfileRow);
    layout->addWidget(okCancel(this));
    // With a fixed size constraint the layout sizes the dialog to its contents, so hiding the
    // keyfile row shrinks it.
    layout->setSizeConstraint(QLayout::SetFixedSize); // shrinks when the keyfile row goes
    // Brings m_policy.keyfileField and the row's visibility into step from the start.
    setKeyfileField(false);
    PelkUtilities::translateWindow(this);
}

void CChangePasswordDlg::setKeyfileField(bool on) {
    m_policy.keyfileField = on;
    m_keyfileRow->setVisible(on);
    adjustSize();
}

void CChangePasswordDlg::accept() {
    std::string password = readSecret(m_passwordEdit);
    std::string confirmation = readSecret(m_confirmationEdit);
    // With the field off the keyfile is empty, and checkNewPassword skips the keyfile check in
    // that case anyway.
    const std::string keyfile = m_policy.keyfileField ? m_keyfileEdit->text().toStdString() : "";
    const PasswordProblem problem = checkNewPassword(password, confirmation, keyfile, m_policy);
    // These copies are wiped before any message is shown, however the check ended.
    wipe(password);
    wipe(confirmation);
    if (problem != PasswordProblem::None) {
        const tProblemMessage message = describeProblem(problem);
        tell(this, message);
        // Only NotEqual and TooShort move focus to the password; on any problem both edits keep
        // their text for correcting.
        if (message.focusPassword)
            m_passwordEdit->setFocus();
        return;
    }
    m_keyfile = keyfile;
    wipe(m_password);
    m_password = takeSecret(m_passwordEdit);
    // takeSecret has already cleared the password edit; the confirmation edit is cleared here.
    wipeSecretEdit(m_confirmationEdit);
    CSecretDialog::accept();
}

bool askPassword(QWidget* parent, bool allowSecretKeyFiles, std::string& password,
                 std::string& keyfile, const QString& subject) {
    // Copies the results while the dialog still exists; its destructor wipes its own copy of the
    // password.
    auto ask = [&](CSecretDialog& dialog) {
        dialog.setSubject(subject);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        password = dialog.password();
        keyfile = dialog.keyfile();
        return true;
    };
    // With keyfiles allowed, a cancel leaves both outputs as the caller passed them.
    if (allowSecretKeyFiles) {
        CPasswordWithKeyFileDlg dialog(parent);
        return ask(dialog);
    }
    CPasswordDlg dialog(parent);
    // Without keyfiles the keyfile output is emptied before asking, so it comes back empty even
    // after a cancel.
    keyfile.clear();
    return ask(dialog);
}

} // namespace PelkWizard
