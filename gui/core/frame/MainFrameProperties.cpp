// The main window's container commands: "Edit container...", "Backup container header..." and
// "Restore container header...".
#include "frame/CMainFrame.h"

#include "CContainerPropertiesDlg.h"
#include "frame/CommandIds.h"
#include "tBackupInterface.h"

namespace QuorlinGui {

void CMainFrame::onContainerCommand(int id) {
    if (id == IdEditContainer) {
        QuorlinProperties::CContainerPropertiesDlg dialog(m_options.allowSecretKeyFiles, this);
        dialog.setAllowWeakPasswords(m_options.allowWeakPasswords);
        // The selected favourite or disk is the container meant; none: the file dialog.
        dialog.run(selectedContainer());
    } else {
        QuorlinProperties::runHeaderWizard(id == IdRestoreHeader
                                               ? QuorlinProperties::tHeaderMode::Restore
                                               : QuorlinProperties::tHeaderMode::Backup,
                                           m_options.allowSecretKeyFiles, this);
    }
    // A finished or rolled-back change, a new letter: the lists show what the files say now.
    refreshDrives();
}

} // namespace QuorlinGui
