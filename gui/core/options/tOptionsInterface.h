// The options dialog's page handler: it holds a working copy of the settings, fills the pages
// from it, reads them back on OK and only then copies the copy into the live settings and
// saves them. Cancel leaves the live settings untouched.
#pragma once

#include "IWizardInterface.h"
#include "settings/tOptions.h"

#include <array>
#include <memory>
#include <optional>

class QWidget;

namespace PelkWizard {
class CWizard;
}

namespace QuorlinGui {

class tOptionsInterface final : public PelkWizard::IWizardInterface {
public:
    explicit tOptionsInterface(QuorlinCore::tOptions& live);

    bool onLeavePage(int pageIndex, PelkWizard::CWizardPage* page) override;
    void onInitPage(int pageIndex, PelkWizard::CWizardPage* page) override;
    bool onFinish() override;
    bool onMessage(int pageIndex, PelkWizard::CWizardPage* page, QEvent* event,
                   qintptr& result) override;

    // The dialog in non-wizard mode with the five pages, the working copy taken from the live
    // settings. Not yet shown.
    std::unique_ptr<PelkWizard::CWizard> createDialog(QWidget* parent);
    // Shows the dialog modally; true when it ended with OK.
    bool showOptions(QWidget* parent);

    const QuorlinCore::tOptions& workingCopy() const { return m_work; }

    // What this desktop offers, asked of it when the dialog opens unless set here first.
    void setDesktopSupport(bool idleTime, bool hotKeys);

private:
    void fillPage(int pageIndex, PelkWizard::CWizardPage* page);
    void applyEnableStates(int pageIndex, PelkWizard::CWizardPage* page);
    bool readPage(int pageIndex, PelkWizard::CWizardPage* page);
    void onButton(int pageIndex, PelkWizard::CWizardPage* page, int controlId);

    QuorlinCore::tOptions& m_live;
    QuorlinCore::tOptions m_work;
    std::array<PelkWizard::CWizardPage*, 5> m_shown{}; // pages activated in this run
    std::optional<bool> m_idleTime;
    std::optional<bool> m_hotKeys;
};

} // namespace QuorlinGui
