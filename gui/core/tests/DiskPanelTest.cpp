// The disk panel's texts and the drive chooser, on disks of a running system.
#include "GuiFixture.h"

#include "dialogs/CSelectDriveDlg.h"
#include "panel/CStaticContainerInfo.h"

#include <QTreeWidget>

using namespace GuiTests;
using QuorlinGui::CSelectDriveDlg;

class DiskPanel : public GuiSystemFixture {};

TEST_F(DiskPanel, ShowsEachDisksSpaceFileSystemAndAccess) {
    // Three disks with different file systems, ciphers and access: two mounted through another
    // process, the third through the command line, read only and with a password file.
    ASSERT_EQ(mountFromAnotherProcess("first.qvc", 'P'), 0);
    ASSERT_EQ(mountFromAnotherProcess("second.qvc", 'R'), 0);
    ASSERT_EQ(quorlin({"mount", container("third.qvc"), "--letter", "T", "--read-only",
                       "--password-file", s_system->host().root() + "/password"}),
              0);
    struct Case {
        char letter;
        const char* fileSystem;
        const char* cipherLine;
        const char* access;
    };
    const Case cases[] = {
        {'P', "FAT32", "AES (Rijndael) 256 bit", "Full"},
        {'R', "EXT4", "Twofish 256 bit", "Full"},
        {'T', "FAT32", "CAST 256 bit", "Read only"},
    };
    // One panel is refilled for each disk, so each fillDiskPanel must replace the previous disk's
    // texts; the size check of four catches texts left over from the last disk.
    QuorlinGui::CStaticContainerInfo panel;
    panel.resize(180, 420);
    for (const Case& c : cases) {
        // Failures inside the loop are tagged with the disk letter.
        SCOPED_TRACE(c.letter);
        PelkDrive::IDriveInfo* drive = getPelkDriveControl()->getDrive(c.letter);
        ASSERT_NE(drive, nullptr);
        panel.fillDiskPanel(drive);
        const QStringList texts = panel.texts();
        ASSERT_EQ(texts.size(), 4);
        EXPECT_EQ(texts[3], QString::fromStdString("Files in:\n" + s_system->drive(c.letter)));
        EXPECT_EQ(texts[0], QString("Disk %1:\\").arg(c.letter));
        EXPECT_TRUE(texts[1].startsWith("Total space: ")) << texts[1].toStdString();
        // Two newlines: the space text has exactly three lines.
        EXPECT_EQ(texts[1].count('\n'), 2);
        EXPECT_EQ(
            texts[2],
            QString("%1\nFile system: %2\nAccess: %3").arg(c.cipherLine, c.fileSystem, c.access));
        // FAT through fusefat (kernels without vfat) reports no space at all; ext4 always does.
        if (std::string(c.fileSystem) == "EXT4") {
            // 48ull << 20 is 50,331,648 bytes.
            EXPECT_GT(panel.facts().totalBytes, 48ull << 20);
        }
        // These two bounds are checked for FAT too, where all the figures may be zero.
        EXPECT_LE(panel.facts().freeBytes, panel.facts().totalBytes);
        EXPECT_LE(panel.facts().usedBytes + panel.facts().freeBytes, panel.facts().totalBytes);
        panel.grab(); // paints without trouble
    }
    // The cast selects the IDriveInfo* overload; a null drive leaves the panel with no texts.
    panel.fillDiskPanel(static_cast<PelkDrive::IDriveInfo*>(nullptr));
    EXPECT_TRUE(panel.texts().isEmpty());
}

TEST_F(DiskPanel, TheDriveChooserListsTheFixedDisksAndWantsOneChosen) {
    ASSERT_EQ(mountFromAnotherProcess("first.qvc", 'P'), 0);
    ASSERT_EQ(mountFromAnotherProcess("second.qvc", 'R'), 0);
    CSelectDriveDlg dialog(nullptr);
    EXPECT_EQ(dialog.windowTitle(), "Disks");
    QTreeWidget* list = dialog.list();
    // Only the two mounted disks are listed, P before R.
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "P:");
    EXPECT_EQ(list->topLevelItem(0)->text(4), "FAT32");
    EXPECT_EQ(list->topLevelItem(1)->text(0), "R:");
    EXPECT_EQ(list->topLevelItem(1)->text(4), "EXT4");
    EXPECT_TRUE(list->topLevelItem(1)->text(2).endsWith(" MB"));

    dialog.show();
    list->clearSelection();
    // Accepting with nothing selected keeps the dialog open and puts exactly one error box in
    // m_asked.
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(m_asked.size(), 1u);
    EXPECT_EQ(m_asked[0].text, "Please select disk");
    EXPECT_EQ(m_asked[0].caption, "Error");

    // With a row current, accept() closes the dialog as Accepted and selectedDrive() reports that
    // row.
    list->setCurrentItem(list->topLevelItem(1));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.selectedDrive().root, "R:");
    EXPECT_EQ(dialog.selectedDrive().fileSystem, "EXT4");

    // "Refresh" reads the drives again.
    ASSERT_EQ(quorlin({"unmount", "P"}), 0);
    // fill() reads the drives again, so the unmounted P disappears and only R is left.
    dialog.fill();
    EXPECT_EQ(list->topLevelItemCount(), 1);
}

TEST_F(DiskPanel, TheRemovableChooserSkipsDrivesThatCannotBeQueried) {
    std::vector<QuorlinCore::tDriveRecord> offered;
    QuorlinCore::tDriveRecord card;
    // The host root yields a record and the missing card reader yields none, so the provider
    // offers exactly one drive.
    ASSERT_TRUE(QuorlinCore::readFolderDrive(s_system->host().root(), "ext4", card));
    offered.push_back(card);
    QuorlinCore::tDriveRecord empty;
    EXPECT_FALSE(QuorlinCore::readFolderDrive("/nonexistent/card-reader", "vfat", empty));
    // The lambda stands in for the drive listing; it checks that it is asked for removable drives
    // and returns the prepared record.
    CSelectDriveDlg dialog(nullptr, "Select destination disk",
                           CSelectDriveDlg::DriveType::Removable,
                           [&](CSelectDriveDlg::DriveType type) {
                               EXPECT_EQ(type, CSelectDriveDlg::DriveType::Removable);
                               return offered;
                           });
    EXPECT_EQ(dialog.windowTitle(), "Select destination disk");
    ASSERT_EQ(dialog.list()->topLevelItemCount(), 1);
    // A row for a folder drive shows the folder path as its name.
    EXPECT_EQ(dialog.list()->topLevelItem(0)->text(0).toStdString(), s_system->host().root());
}
