// "Container properties": the default letter, the password and the cipher of the key slot a
// password opens. A thin window over CContainerProperties; a change that stopped half way is
// offered to be finished or rolled back before anything else.
#pragma once

#include <QDialog>

#include <memory>
#include <string>

class QComboBox;
class QLabel;

namespace PelkContainers {
class CContainerProperties;
}

namespace QuorlinProperties {

class CContainerPropertiesDlg final : public QDialog {
    Q_OBJECT
public:
    explicit CContainerPropertiesDlg(bool allowSecretKeyFiles, QWidget* parent = nullptr);
    ~CContainerPropertiesDlg() override;

    // The opening steps: the file (asked for when path is empty), a pending change, the
    // password. False when the dialog is to close at once; the reason was shown.
    bool initialise(const QString& path = {});
    // initialise, then the modal dialog; Rejected when opening failed.
    int run(const QString& path = {});

    // The user's AllowWeakPasswords setting for "Change password..." (off by default).
    void setAllowWeakPasswords(bool allow) { m_allowWeakPasswords = allow; }
    // "Change password...": asked again until the password is one no slot of the file has.
    void changePassword();
    // OK: save; the dialog stays open after a refusal that changed nothing.
    void accept() override;

    const PelkContainers::CContainerProperties& properties() const { return *m_properties; }

private:
    bool finishPendingChange(const std::string& path, std::string& password);
    void fillControls();
    QWidget* promptParent(); // the dialog once shown, before that its parent

    // Held apart: its header image does not compile after Qt's keywords.
    std::unique_ptr<PelkContainers::CContainerProperties> m_properties;
    bool m_allowSecretKeyFiles;
    bool m_allowWeakPasswords = false;
    QLabel* m_containerLine;
    QComboBox* m_letters;
    QComboBox* m_ciphers;
};

} // namespace QuorlinProperties
