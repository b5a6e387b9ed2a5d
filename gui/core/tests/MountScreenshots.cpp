// The mount dialog on each tab, with the read-only preset and with keyfiles allowed. Needs no
// system: the dialog talks to the drive control only when OK is pressed.
#include "Screenshots.h"
#include "drivecontrol/Corvend.h"
#include "mount/CMountContainerDlg.h"
#include "ui/ControlId.h"

#include <QCheckBox>
#include <QLineEdit>

using Desktop::Screenshots::Camera;
using QuorlinGui::CMountContainerDlg;

// Photographs the mount dialog once per row of the shots table: each row gets a fresh dialog that
// receives the container path and the row's read-only, keyfile and explore presets before
// initDialog. Then the row's tab is selected, the fields are filled with sample text, and the
// shown dialog is shot under the row's name.
QUORLIN_SCREENSHOT(mount_dialog) {
    const QString path = "/home/alex/Documents/Project files.qvc";
    const struct {
        const char* name;
        bool readOnly;
        bool keyfiles;
        bool explore;
        int tab;
    } shots[] = {
        {"mount-dialog-security", false, false, true, 0},
        {"mount-dialog-sharing", false, false, false, 1},
        {"mount-dialog-read-only-preset", true, false, false, 0},
        {"mount-dialog-keyfiles-allowed", false, true, false, 0},
    };
    for (const auto& shot : shots) {
        CMountContainerDlg dialog(*getPelkDriveControl());
        dialog.setContainerPath(path);
        dialog.setReadOnlyPreset(shot.readOnly);
        dialog.setAllowKeyfiles(shot.keyfiles);
        dialog.setExplore(shot.explore);
        dialog.initDialog();
        dialog.selectTab(shot.tab);
        Desktop::findControl<QLineEdit>(&dialog, QuorlinGui::IdcPassword)->setText("password");
        // The keyfile field is filled only in the row that allows keyfiles.
        if (shot.keyfiles)
            Desktop::findControl<QLineEdit>(&dialog, QuorlinGui::IdcKeyfile)
                ->setText("/media/alex/KEYS/project.key");
        // Only the sharing tab, index 1, has its share box ticked and its description filled.
        if (shot.tab == 1) {
            Desktop::findControl<QCheckBox>(&dialog, QuorlinGui::IdcShare)->setChecked(true);
            Desktop::findControl<QLineEdit>(&dialog, QuorlinGui::IdcShareDescription)
                ->setText("Project files for the team");
        }
        dialog.show();
        camera.shoot(&dialog, shot.name);
    }
}
