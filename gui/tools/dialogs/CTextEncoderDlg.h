// "Text encrypter": text to an armoured block and back, with a password (empty: the
// built-in one).
#pragma once

#include "CToolDialog.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;

namespace PelkToolsUi {

class CTextEncoderDlg final : public CToolDialog {
    Q_OBJECT
public:
    explicit CTextEncoderDlg(QWidget* parent = nullptr);
    ~CTextEncoderDlg() override;

    void encrypt();
    void decrypt();
    void copyResult();

private:
    std::string password() const;
    void showFailure(const char* english, const std::string& detail);

    QPlainTextEdit* m_source;
    QPlainTextEdit* m_result;
    bool m_resultIsArmour = false; // copied with CR LF line ends
    QLineEdit* m_password;
    QCheckBox* m_hidePassword;
};

} // namespace PelkToolsUi
