// The main window's "Edit container...", "Backup container header..." and "Restore container
// header..." reach their windows.
#include "DialogFixture.h"

#include "CWizard.h"
#include "drivecontrol/Corvend.h"
#include "frame/CMainFrame.h"
#include "frame/CommandIds.h"
#include "settings/tOptions.h"
#include "win32/Profile.h"

#include <QApplication>
#include <QTimer>

using namespace PropertiesTests;
namespace mb = PelkUtilities;

namespace {

class MainWindowCommands : public DialogFixture {};

TEST_F(MainWindowCommands, TheContainerCommandsOpenThePropertiesDialogAndTheHeaderWizard) {
    Win32::SetRegistryKey(QuorlinCore::CompanyKey);
    Win32::SetProfileName("Quorlin");
    QuorlinCore::tOptions options;
    QuorlinGui::CMainFrame frame(options, getPelkDriveControl());
    for (int id :
         {QuorlinGui::IdEditContainer, QuorlinGui::IdBackupHeader, QuorlinGui::IdRestoreHeader})
        EXPECT_TRUE(frame.isCommandEnabled(id)) << id;

    // The properties dialog starts with the open-file dialog (cancelled here).
    frame.onCommand(QuorlinGui::IdEditContainer);
    ASSERT_EQ(m_fileRequests.size(), 1u);
    EXPECT_EQ(m_fileRequests[0].kind, Desktop::FileDialogKind::Open);

    // The restore's warning comes first; No ends the command.
    frame.onCommand(QuorlinGui::IdRestoreHeader);
    ASSERT_EQ(m_asked.size(), 1u);
    EXPECT_EQ(m_asked[0].caption, "Warning");

    QString title;
    QTimer::singleShot(0, [&] {
        if (auto* wizard = qobject_cast<PelkWizard::CWizard*>(QApplication::activeModalWidget())) {
            title = wizard->windowTitle();
            wizard->cancel();
        }
    });
    frame.onCommand(QuorlinGui::IdBackupHeader);
    EXPECT_EQ(title, "Backup: select container");
    EXPECT_EQ(m_asked.size(), 1u); // no "Success" after Cancel
}

} // namespace
