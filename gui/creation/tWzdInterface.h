// The creation wizard's page handler: fills the four pages, checks each one when the user moves
// on, and on Finish runs the creation with what was collected.
#pragma once

#include "ContainerParams.h"
#include "CreationChecks.h"
#include "IWizardInterface.h"

#include <cstdint>
#include <optional>
#include <string>

namespace PelkWizard {
class CWizard;
}

namespace PelkCreation {

// The settings the wizard follows.
struct tCreationSettings {
    bool allowWeakPasswords = false;
    bool allowSecretKeyFiles = false;
};

// The removable drive chosen for a flash container.
struct tFlashDrive {
    std::string root; // its mount point
    uint64_t freeBytes = 0;
};

class tWzdInterface final : public PelkWizard::IWizardInterface {
public:
    tWzdInterface();

    PelkContainers::ContainerParams& params() { return m_params; }
    void setSettings(const tCreationSettings& settings) { m_settings = settings; }
    void setFlashDrive(std::optional<tFlashDrive> drive) { m_flash = std::move(drive); }
    void setDiskQueries(tDiskQueries queries) { m_disk = std::move(queries); }
    void setWizard(PelkWizard::CWizard* wizard) { m_wizard = wizard; }

    bool onLeavePage(int pageIndex, PelkWizard::CWizardPage* page) override;
    void onInitPage(int pageIndex, PelkWizard::CWizardPage* page) override;
    bool onShowPage(int pageIndex, PelkWizard::CWizardPage* page) override;
    bool onFinish() override;
    void onCancel() override;
    bool onMessage(int pageIndex, PelkWizard::CWizardPage* page, QEvent* event,
                   qintptr& result) override;

    // Overwrites the passwords in the parameters and in the page's edits.
    void wipeSecrets();

private:
    void readPage(int pageIndex, PelkWizard::CWizardPage* page);
    void initLocation(PelkWizard::CWizardPage* page);
    void initSecurity(PelkWizard::CWizardPage* page);
    void initOptions(PelkWizard::CWizardPage* page);
    void initFileSystem(PelkWizard::CWizardPage* page);
    void browseContainer(PelkWizard::CWizardPage* page);
    void browseKeyfile(PelkWizard::CWizardPage* page);
    void generateKeyManually(PelkWizard::CWizardPage* page);
    void enableSecurityFields(PelkWizard::CWizardPage* page, bool enabled);
    void showFailure(PelkWizard::CWizardPage* page, const tCheckFailure& failure);

    PelkContainers::ContainerParams m_params;
    tCreationSettings m_settings;
    std::optional<tFlashDrive> m_flash;
    tDiskQueries m_disk;
    PelkWizard::CWizard* m_wizard = nullptr;
    bool m_keyReady = false;
};

} // namespace PelkCreation
