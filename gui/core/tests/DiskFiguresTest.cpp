// Where a mounted disk's files are and what it holds, as the main window tells it: the panel's
// folder and live figures, the row's tool tip, "Explore" without a file manager, "Copy path",
// and "Properties..." without one.
#include "FakeOpener.h"
#include "GuiFixture.h"

#include "frame/CContainerList.h"
#include "frame/CMainFrame.h"
#include "panel/CDiskPropertiesDlg.h"
#include "panel/CStaticContainerInfo.h"

#include <QApplication>
#include <QClipboard>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace GuiTests;
using QuorlinGui::CMainFrame;

namespace {

// Bytes that reach the disk's blocks before the call returns.
void writeFile(const std::string& path, size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path;
    const std::string block(1 << 20, 'q');
    for (size_t done = 0; done < size; done += block.size())
        ASSERT_EQ(::write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
    ASSERT_EQ(::fsync(fd), 0);
    ::close(fd);
}

} // namespace

class DiskFigures : public GuiFrameFixture {
protected:
    // Mounts an ext4 container from another process and selects its row.
    void mountAndSelect(char letter) {
        ASSERT_EQ(mountFromAnotherProcess("second.qvc", letter), 0);
        m_frame->refreshDrives();
        ASSERT_EQ(m_frame->mountedList()->topLevelItemCount(), 1);
        m_frame->mountedList()->setCurrentItem(m_frame->mountedList()->topLevelItem(0));
        ASSERT_TRUE(m_frame->infoPanel()->facts().valid);
    }
};

TEST_F(DiskFigures, ThePanelNamesTheFolderAndItsFiguresFollowWritesAndF5) {
    mountAndSelect('R');
    const std::string folder = drive('R');
    const auto& facts = m_frame->infoPanel()->facts();
    EXPECT_EQ(facts.folderPath, folder);
    EXPECT_EQ(facts.containerPath, container("second.qvc"));
    const QStringList texts = m_frame->infoPanel()->texts();
    ASSERT_EQ(texts.size(), 4);
    EXPECT_EQ(texts[3], QString::fromStdString("Files in:\n" + folder));
    const QString tip = m_frame->mountedList()->topLevelItem(0)->toolTip(3);
    EXPECT_EQ(tip, QString::fromStdString("Container file: " + container("second.qvc") +
                                          "\nFiles in: " + folder));

    // Free is what df calls available: root's reserve of a fresh ext4 is neither free nor used.
    struct statvfs disk {};
    ASSERT_EQ(::statvfs(folder.c_str(), &disk), 0);
    EXPECT_EQ(facts.freeBytes, uint64_t(disk.f_bavail) * disk.f_frsize);
    EXPECT_EQ(facts.usedBytes, uint64_t(disk.f_blocks - disk.f_bfree) * disk.f_frsize);
    EXPECT_LT(facts.freeBytes + facts.usedBytes, facts.totalBytes) << "ext4 keeps a reserve";

    // The two-second poll brings 12 MB written by another program into the panel, and leaves
    // the status line to whatever runs (a defragmentation says so there).
    const uint64_t before = facts.usedBytes;
    m_frame->setStatusText("Defragmenting...");
    writeFile(folder + "/poll.bin", 12 << 20);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return m_frame->infoPanel()->facts().usedBytes >= before + (12 << 20) - 65536; },
        15000))
        << m_frame->infoPanel()->facts().usedBytes;
    EXPECT_EQ(m_frame->mountedList()->selectedItems().size(), 1) << "the selection stays";
    EXPECT_EQ(m_frame->statusText(), "Defragmenting...");

    // F5 reads them at once.
    const uint64_t polled = m_frame->infoPanel()->facts().usedBytes;
    writeFile(folder + "/f5.bin", 6 << 20);
    m_frame->activateWindow();
    QTest::keyClick(m_frame.get(), Qt::Key_F5);
    EXPECT_GE(m_frame->infoPanel()->facts().usedBytes, polled + (6 << 20) - 65536);
}

TEST_F(DiskFigures, ExploreWithoutAFileManagerNamesTheFolderAndCopyPathCopiesIt) {
    mountAndSelect('S');
    const QString folder = QString::fromStdString(drive('S'));
    {
        UiTests::FakeOpener none(std::nullopt);
        m_frame->onCommand(QuorlinGui::IdExplore);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_asked.empty(); }, 15000));
    }
    EXPECT_EQ(m_asked[0].text,
              "No file manager could show the disk. Its files are in:\r\n" + folder.toStdString());
    EXPECT_EQ(m_asked[0].caption, "Message");

    // A file manager that opens it: nothing to say. A double click explores too.
    m_asked.clear();
    {
        UiTests::FakeOpener opener(0);
        QTreeWidgetItem* row = m_frame->mountedList()->topLevelItem(0);
        emit m_frame->mountedList()->itemDoubleClicked(row, 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !opener.received().isEmpty(); }, 15000));
        EXPECT_EQ(opener.received(), QStringList{folder});
        QTest::qWait(300);
    }
    EXPECT_TRUE(m_asked.empty());

    QApplication::clipboard()->clear();
    ASSERT_TRUE(m_frame->isCommandEnabled(QuorlinGui::IdCopyPath));
    m_frame->onCommand(QuorlinGui::IdCopyPath);
    EXPECT_EQ(QApplication::clipboard()->text(), folder);
    m_frame->mountedList()->clearSelection();
    EXPECT_FALSE(m_frame->isCommandEnabled(QuorlinGui::IdCopyPath));
}

// No session bus here, so no file manager offers its window: ours shows the disk.
TEST_F(DiskFigures, PropertiesWithoutAFileManagerShowOurOwnWindow) {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorlin-test-bus");
    ASSERT_EQ(quorlin({"mount", container("third.qvc"), "--letter", "T", "--read-only",
                       "--password-file", s_system->host().root() + "/password"}),
              0);
    m_frame->refreshDrives();
    m_frame->mountedList()->setCurrentItem(m_frame->mountedList()->topLevelItem(0));
    ASSERT_TRUE(m_frame->isCommandEnabled(QuorlinGui::IdProperties));
    m_frame->onCommand(QuorlinGui::IdProperties);
    QuorlinGui::CDiskPropertiesDlg* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            dialog = m_frame->findChild<QuorlinGui::CDiskPropertiesDlg*>();
            return dialog != nullptr && dialog->isVisible();
        },
        15000));
    EXPECT_EQ(dialog->windowTitle(), "Properties of disk T:\\");
    std::map<QString, QString> rows(dialog->rows().begin(), dialog->rows().end());
    EXPECT_EQ(rows["Folder:"], QString::fromStdString(drive('T')));
    EXPECT_EQ(rows["File system:"], "FAT32");
    EXPECT_EQ(rows["Container file:"], QString::fromStdString(container("third.qvc")));
    EXPECT_EQ(rows["Encryption:"], "CAST 256 bit");
    EXPECT_EQ(rows["Access:"], "Read only");
    EXPECT_EQ(rows.size(), 8u);
    dialog->close();
}
