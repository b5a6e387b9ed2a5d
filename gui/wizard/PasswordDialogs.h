// The small dialogs that ask for a password and, where keyfiles are allowed, a secret keyfile.
// Passwords are kept only as long as the dialog lives and are wiped with it.
#pragma once

#include "PasswordRules.h"

#include <QDialog>

#include <string>

class QLineEdit;
class QPushButton;
class QLabel;
class QFrame;

namespace PelkWizard {

// Control ids of the password dialogs.
inline constexpr int kIdPassword = 1000;
inline constexpr int kIdConfirmation = 1001;
inline constexpr int kIdKeyfile = 1002;
inline constexpr int kIdKeyfileBrowse = 1003;
inline constexpr int kIdPasswordLabel = 1004;
inline constexpr int kIdConfirmationLabel = 1005;
inline constexpr int kIdKeyfileLabel = 1006;
inline constexpr int kIdKeyfileSeparator = 1007;
inline constexpr int kIdDialogOk = 1;
inline constexpr int kIdDialogCancel = 2;

// Base of the three: the password kept after OK, wiped on destruction.
class CSecretDialog : public QDialog {
    Q_OBJECT
public:
    ~CSecretDialog() override;

    const std::string& password() const { return m_password; }
    const std::string& keyfile() const { return m_keyfile; }

    // Names what the password is for in the title ("Enter password - notes.qvc").
    void setSubject(const QString& subject);

protected:
    explicit CSecretDialog(QWidget* parent);
    void done(int result) override; // wipes every masked edit, whatever closed the dialog
    void showEvent(QShowEvent* event) override; // centred on its parent, not in a corner

    std::string m_password;
    std::string m_keyfile;
};

class CPasswordDlg final : public CSecretDialog {
    Q_OBJECT
public:
    explicit CPasswordDlg(QWidget* parent = nullptr, const QString& initialText = {});
    void accept() override;

private:
    QLineEdit* m_edit;
};

class CPasswordWithKeyFileDlg final : public CSecretDialog {
    Q_OBJECT
public:
    explicit CPasswordWithKeyFileDlg(QWidget* parent = nullptr);
    void accept() override;

private:
    QLineEdit* m_passwordEdit;
    QLineEdit* m_keyfileEdit;
};

class CChangePasswordDlg final : public CSecretDialog {
    Q_OBJECT
public:
    explicit CChangePasswordDlg(QWidget* parent = nullptr);

    // Set before showing: strength checks on by default, keyfile field off, and the
    // AllowWeakPasswords setting as the caller read it.
    void setStrengthChecks(bool on) { m_policy.strengthChecks = on; }
    void setKeyfileField(bool on);
    void setAllowWeakPasswords(bool allow) { m_policy.allowWeakPasswords = allow; }

    void accept() override;

private:
    tPasswordPolicy m_policy;
    QLineEdit* m_passwordEdit;
    QLineEdit* m_confirmationEdit;
    QLineEdit* m_keyfileEdit;
    QWidget* m_keyfileRow;
};

// Asks for the password (and keyfile when keyfiles are allowed); true on OK. The keyfile is
// empty without the keyfile field.
// subject: what the password opens (a container's file), shown in the title.
bool askPassword(QWidget* parent, bool allowSecretKeyFiles, std::string& password,
                 std::string& keyfile, const QString& subject = {});

} // namespace PelkWizard
