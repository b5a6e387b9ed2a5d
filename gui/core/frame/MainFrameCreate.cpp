// The main window's creation commands: the creation wizard, on a removable drive or anywhere.
// The container records first: their key slot has a field that Qt takes for a keyword.
#include "ContainerCreation.h"
#include "CreationWizard.h"

#include "PelkUtilities/IPelkFactory.h"
#include "PelkUtilities/Translate.h"
#include "dialogs/CSelectDriveDlg.h"
#include "frame/CMainFrame.h"

#include <QApplication>

namespace QuorlinGui {

namespace {

// The creation runs in the utility library's builder dialog, with the wait cursor.
void prepareCreation() {
    PelkContainers::tCreationEnvironment environment;
    environment.createBuilder = [] { return getPelkFactory()->createBuilder(); };
    environment.waitCursor = [](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    };
    PelkContainers::setCreationEnvironment(std::move(environment));
}

} // namespace

void CMainFrame::createContainer(bool onRemovableDrive) {
    std::optional<PelkCreation::tFlashDrive> flash;
    if (onRemovableDrive) {
        CSelectDriveDlg chooser(
            this, QString::fromStdString(PelkUtilities::translate("Select destination disk")),
            CSelectDriveDlg::DriveType::Removable);
        if (chooser.exec() != QDialog::Accepted)
            return;
        flash = PelkCreation::tFlashDrive{chooser.selectedDrive().root,
                                          chooser.selectedDrive().freeBytes};
    }
    prepareCreation();
    PelkCreation::tWzdInterface& handler = PelkCreation::creationWizardInterface();
    handler.setSettings({m_options.allowWeakPasswords, m_options.allowSecretKeyFiles});
    PelkCreation::runCreationWizard(handler, this, std::move(flash));
    refreshDrives();
    rebuildFavorites();
}

} // namespace QuorlinGui
