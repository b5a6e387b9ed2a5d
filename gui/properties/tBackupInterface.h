// The two pages of the header backup and restore wizard: the container, then the header file.
// The copying itself is HeaderBackup's; this handler checks the pages and asks what it needs.
#pragma once

#include "IWizardInterface.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <string>

namespace QuorlinProperties {

enum class tHeaderMode { Backup, Restore };

class tBackupInterface final : public PelkWizard::IWizardInterface {
public:
    tBackupInterface(tHeaderMode mode, bool allowSecretKeyFiles)
        : m_mode(mode), m_allowSecretKeyFiles(allowSecretKeyFiles) {}

    // The pages' titles and controls, for the wizard frame.
    QString pageTitle(int pageIndex) const;
    void buildPage(int pageIndex, PelkWizard::CWizardPage* page) const;

    bool onLeavePage(int pageIndex, PelkWizard::CWizardPage* page) override;
    void onInitPage(int pageIndex, PelkWizard::CWizardPage* page) override;
    bool onFinish() override;
    bool onMessage(int pageIndex, PelkWizard::CWizardPage* page, QEvent* event,
                   qintptr& result) override;

    const std::string& containerPath() const { return m_containerPath; }
    const std::string& headerPath() const { return m_headerPath; }

private:
    bool restore() const { return m_mode == tHeaderMode::Restore; }
    void browse(int pageIndex, PelkWizard::CWizardPage* page);
    bool finishRestore();

    tHeaderMode m_mode;
    bool m_allowSecretKeyFiles;
    std::string m_containerPath;
    std::string m_headerPath;
    QPointer<QWidget> m_page; // the current page window
};

// The main window's command: for a restore the warning first, then the wizard, then "Success".
// True when the wizard ended with Finish.
bool runHeaderWizard(tHeaderMode mode, bool allowSecretKeyFiles, QWidget* parent);

} // namespace QuorlinProperties
