// Mounting and unmounting from the window on a running system: the mount dialog, the force
// questions, idle unmounting, the start-up list and removable drives.
#include "GuiFixture.h"

#include "frame/CContainerList.h"
#include "frame/CMainFrame.h"
#include "model/MountRequest.h"
#include "mount/CMountContainerDlg.h"
#include "testsupport/TempDir.h"
#include "ui/ControlId.h"
#include "ui/RemovableDrives.h"
#include "ui/Shell.h"
#include "win32/Volumes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QStandardPaths>
#include <QTabWidget>

#include <fcntl.h>
#include <unistd.h>

using namespace GuiTests;
using namespace QuorlinGui;
namespace fs = std::filesystem;

namespace {

// EXPECT is used instead of ASSERT because gtest's ASSERT macros can only appear in functions
// returning void.
template <typename T = QWidget> T* control(CMountContainerDlg& dialog, int id) {
    T* found = Desktop::findControl<T>(&dialog, id);
    EXPECT_NE(found, nullptr) << id;
    return found;
}

// Collecting every entry in order lets a whole list be compared in one assertion.
QStringList entriesOf(QComboBox* box) {
    QStringList entries;
    for (int i = 0; i < box->count(); ++i)
        entries << box->itemText(i);
    return entries;
}

} // namespace

class MountFlow : public GuiSystemFixture {
protected:
    // Adds two containers to those of the base fixture, but only when a system was booted.
    static void SetUpTestSuite() {
        GuiSystemFixture::SetUpTestSuite();
        if (s_system == nullptr || !s_booted)
            return;
        const std::string root = s_system->host().root();
        // The written bytes are the keyfile, used both to create keyed.qvc and later in the
        // keyfile test.
        std::ofstream(root + "/key.bin") << "the secret keyfile's bytes";
        const std::string password = root + "/password";
        // The && chain stops at the first failed create and leaves s_created false. lettered.qvc
        // stores the letter R, and keyed.qvc needs both the keyfile and the password.
        s_created =
            s_created &&
            quorlin({"create", container("lettered.qvc"), "--size", "8", "--fs", "FAT", "--letter",
                     "R", "--no-fill", "--password-file", password}) == 0 &&
            quorlin({"create", container("keyed.qvc"), "--size", "8", "--fs", "FAT", "--keyfile",
                     root + "/key.bin", "--no-fill", "--password-file", password}) == 0;
    }

    void SetUp() override {
        GuiSystemFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The recorder returns true without starting anything, so tests read launches from
        // m_launched. The previous launcher is kept so TearDown can restore it.
        m_previousLauncher = Desktop::setLauncher([this](const QStringList& command) {
            m_launched.push_back(command);
            return true;
        });
        // Tests change m_options after this point and expect the frame to follow the change.
        m_frame = std::make_unique<CMainFrame>(m_options, getPelkDriveControl());
        m_frame->show();
        m_frame->start();
    }
    void TearDown() override {
        // The frame is destroyed first, while the recording launcher and the base fixture's system
        // still exist.
        m_frame.reset();
        Desktop::setLauncher(m_previousLauncher);
        GuiSystemFixture::TearDown();
    }

    // Any dialog opened by the mount is answered through m_onDialog.
    bool mount(const std::string& name) {
        return m_frame->mountContainerFile(QString::fromStdString(container(name)));
    }
    // The dialog chooses this letter from its list.
    void chooseLetter(char letter) {
        // Index 2 or higher is required because entries 0 and 1 are "Default" and "First free
        // letter", not letters.
        m_onDialog = [letter](CMountContainerDlg& dialog) {
            auto* letters = control<QComboBox>(dialog, IdcLetters);
            const int index = letters->findText(QString("%1:").arg(letter));
            ASSERT_GE(index, 2) << letter;
            letters->setCurrentIndex(index);
        };
    }
    // Every other row is deselected, so IdUnmount acts on that disk alone.
    void selectMounted(char letter) {
        for (int row = 0; row < m_frame->mountedList()->topLevelItemCount(); ++row) {
            QTreeWidgetItem* item = m_frame->mountedList()->topLevelItem(row);
            item->setSelected(item->text(0).startsWith(QChar(letter)));
        }
    }
    // Asks the drive control directly rather than the window's list, which may lag until
    // refreshDrives.
    static bool mounted(char letter) { return getPelkDriveControl()->getDrive(letter) != nullptr; }

    QuorlinCore::tOptions m_options;
    std::unique_ptr<CMainFrame> m_frame;
    std::vector<QStringList> m_launched;
    Desktop::tLauncher m_previousLauncher;
};

// P is mounted by another process and so must be missing from the letters. An empty m_password
// cancels the dialog. The run repeats with keyfiles off and then on.
TEST_F(MountFlow, TheDialogStartsWithFreeLettersTheShareNameAndOnlyTheControlsAllowed) {
    ASSERT_EQ(mountFromAnotherProcess("second.qvc", 'P'), 0);
    m_password.clear(); // Cancel
    for (const bool keyfiles : {false, true}) {
        SCOPED_TRACE(keyfiles);
        m_options.allowSecretKeyFiles = keyfiles;
        bool seen = false;
        m_onDialog = [&](CMountContainerDlg& dialog) {
            seen = true;
            for (int id :
                 {IdcMountOk, IdcMountCancel, IdcBrowseKeyfile, IdcLetters, IdcPassword,
                  IdcShareDescription, IdcReadOnly, IdcExplore, IdcPicture, IdcPath, IdcKeyfile,
                  IdcKeyfileLabel, IdcTabs, IdcPasswordLabel, IdcShare, IdcShareReadOnly,
                  IdcShareNameLabel, IdcShareDescriptionLabel, IdcShareName})
                control(dialog, id);
            EXPECT_EQ(Desktop::controlId(&dialog), 141);
            EXPECT_EQ(dialog.windowTitle(), "Mount container...");
            EXPECT_EQ(control<QLabel>(dialog, IdcPath)->text(),
                      QString::fromStdString(container("Secret.Files.qvc")));

            // The expected list uses the same free-letter helpers as the dialog, behind the two
            // fixed entries.
            QStringList letters = {"Default", "First free letter"};
            for (const std::string& entry :
                 QuorlinCore::letterEntries(QuorlinCore::freeLetters(GetLogicalDrives())))
                letters << QString::fromStdString(entry);
            auto* box = control<QComboBox>(dialog, IdcLetters);
            EXPECT_EQ(entriesOf(box), letters);
            EXPECT_FALSE(letters.contains("P:"));
            EXPECT_GT(letters.size(), 2);
            EXPECT_EQ(box->currentIndex(), 0);
            EXPECT_EQ(box->toolTip(), "Select available disk letter from drop down list");
            EXPECT_EQ(control(dialog, IdcReadOnly)->toolTip(), "Mount container as read only");
            EXPECT_EQ(control(dialog, IdcPassword)->toolTip(), "Security password");
            EXPECT_EQ(control(dialog, IdcKeyfile)->toolTip(), "Secret keyfile path");
            EXPECT_EQ(control(dialog, IdcBrowseKeyfile)->toolTip(), "Secret keyfile path");

            auto* readOnly = control<QCheckBox>(dialog, IdcReadOnly);
            EXPECT_FALSE(readOnly->isChecked());
            EXPECT_TRUE(readOnly->isEnabled());
            EXPECT_FALSE(control<QCheckBox>(dialog, IdcExplore)->isChecked());
            // "Secret.Files.qvc" becomes "QX_SECRET.FILES": the extension is dropped, the rest
            // upper-cased, and "QX_" put in front.
            EXPECT_EQ(control<QLineEdit>(dialog, IdcShareName)->text(), "QX_SECRET.FILES");

            auto* tabs = control<QTabWidget>(dialog, IdcTabs);
            EXPECT_EQ(tabs->tabText(0), "Security");
            EXPECT_EQ(tabs->tabText(1), "Sharing");
            EXPECT_EQ(dialog.currentTab(), 0);
            // The key file controls stay hidden on either tab unless allowed.
            for (int tab : {1, 0}) {
                dialog.selectTab(tab);
                for (int id : {IdcKeyfileLabel, IdcKeyfile, IdcBrowseKeyfile})
                    EXPECT_EQ(control(dialog, id)->isHidden(), !keyfiles) << id << " tab " << tab;
            }
            auto* share = control<QCheckBox>(dialog, IdcShare);
            // The sharing fields follow the share box: disabled, enabled when it is checked,
            // disabled again when it is cleared.
            const int fields[] = {IdcShareReadOnly, IdcShareNameLabel, IdcShareName,
                                  IdcShareDescriptionLabel, IdcShareDescription};
            for (int id : fields)
                EXPECT_FALSE(control(dialog, id)->isEnabled()) << id;
            share->setChecked(true);
            for (int id : fields)
                EXPECT_TRUE(control(dialog, id)->isEnabled()) << id;
            share->setChecked(false);
            EXPECT_FALSE(control(dialog, IdcShareName)->isEnabled());
        };
        // The share name comes from the file name: the container is the first one, linked.
        const std::string linked = container("Secret.Files.qvc");
        // The removal clears any link left by the previous iteration. A hard link gives
        // first.qvc's content the wanted file name.
        fs::remove(linked);
        fs::create_hard_link(container("first.qvc"), linked);
        // false because the dialog was cancelled.
        EXPECT_FALSE(mount("Secret.Files.qvc"));
        fs::remove(linked);
        EXPECT_TRUE(seen);
    }
    EXPECT_TRUE(m_asked.empty()) << "Cancel says nothing";
    EXPECT_FALSE(m_frame->exploreTimerActive());
}

// autoAddFavorite records the path in favourites. The explore box starts a timer rather than
// launching at once.
TEST_F(MountFlow, AMountAtAChosenLetterIsShownInTheFileManagerAfterThreeSeconds) {
    m_options.autoAddFavorite = true;
    m_onDialog = [](CMountContainerDlg& dialog) {
        auto* letters = control<QComboBox>(dialog, IdcLetters);
        letters->setCurrentIndex(letters->findText("M:"));
        control<QCheckBox>(dialog, IdcExplore)->setChecked(true);
    };
    ASSERT_TRUE(mount("first.qvc"));
    EXPECT_TRUE(m_asked.empty());
    ASSERT_TRUE(mounted('M'));
    EXPECT_EQ(m_frame->mountedList()->topLevelItemCount(), 1);
    EXPECT_EQ(m_options.favorites, std::vector<std::string>{container("first.qvc")});
    EXPECT_TRUE(m_frame->exploreTimerActive());
    EXPECT_TRUE(m_launched.empty());
    // Polls for up to six seconds, which leaves room for the three-second delay.
    QTRY_COMPARE_WITH_TIMEOUT(m_launched.size(), size_t(1), 6000);
    EXPECT_EQ(m_launched[0], Desktop::openFolderCommand(QString::fromStdString(drive('M'))));
    EXPECT_FALSE(m_frame->exploreTimerActive());

    // The box unchecked: no file manager.
    m_onDialog = [](CMountContainerDlg& dialog) {
        control<QCheckBox>(dialog, IdcExplore)->setChecked(false);
    };
    // The first timer has already fired, so an inactive timer here shows the unchecked box started
    // none.
    ASSERT_TRUE(mount("second.qvc"));
    EXPECT_FALSE(m_frame->exploreTimerActive());
}

// firstFree is read after R is taken, so it is the letter the fallback should pick.
TEST_F(MountFlow, DefaultWithItsLetterTakenMountsAtTheFirstFreeLetterWithoutAMessage) {
    ASSERT_EQ(mountFromAnotherProcess("first.qvc", 'R'), 0);
    const char firstFree = QuorlinCore::freeLetters(GetLogicalDrives()).front();
    ASSERT_TRUE(mount("lettered.qvc")); // "Default": the slot says R
    EXPECT_TRUE(m_asked.empty());
    PelkDrive::IDriveInfo* disk = getPelkDriveControl()->getDrive(firstFree);
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(std::string(disk->getContainerPath()), container("lettered.qvc"));

    // With its letter free, "Default" is the slot's letter.
    getPelkDriveControl()->unmountAll(true);
    ASSERT_TRUE(mount("lettered.qvc"));
    EXPECT_TRUE(mounted('R'));
}

TEST_F(MountFlow, WithNoFreeLetterBothAttemptsFailAndTheMountErrorIsShown) {
    // The container's own letter is really taken; the other 25 only as the list sees them.
    ASSERT_EQ(mountFromAnotherProcess("first.qvc", 'R'), 0);
    // Every letter seen as used makes both the slot letter and the fallback fail.
    const QuorlinGui::tLogicalDrivesSource previous =
        QuorlinGui::setLogicalDrivesSource([] { return uint32_t(0x3FFFFFF); });
    QStringList letters;
    m_onDialog = [&](CMountContainerDlg& dialog) {
        letters = entriesOf(control<QComboBox>(dialog, IdcLetters));
        control<QCheckBox>(dialog, IdcExplore)->setChecked(true);
    };
    const bool result = mount("lettered.qvc");
    // Restored before any assertion, because a failing ASSERT would return and leave the fake
    // source in place.
    QuorlinGui::setLogicalDrivesSource(previous);
    EXPECT_FALSE(result);
    EXPECT_EQ(letters, QStringList({"Default", "First free letter"}));
    // The Default attempt and the first-free attempt together produce a single error, carrying the
    // letter-in-use description.
    ASSERT_EQ(m_asked.size(), 1u);
    EXPECT_EQ(m_asked[0].caption, "Error");
    EXPECT_EQ(m_asked[0].flags, unsigned(PelkUtilities::MbOk | PelkUtilities::MbIconError));
    EXPECT_EQ(m_asked[0].text, std::string("Can not mount container\r\n") +
                                   getErrorDescription(PelkDrive::ErrorLetterInUse));
    // Nothing was mounted, so there is nothing to show.
    EXPECT_FALSE(m_frame->exploreTimerActive());
    // Only the other process's mount remains in the list.
    ASSERT_EQ(m_frame->mountedRows().size(), 1u);
    EXPECT_EQ(m_frame->mountedRows()[0].containerPath, container("first.qvc"));
}

// Holding the file open makes the mount ask about read-only access. No ends the flow before any
// password is asked.
TEST_F(MountFlow, AContainerHeldOpenElsewhereIsOfferedReadOnly) {
    COpenFile holder(container("third.qvc"));
    ASSERT_TRUE(holder.ok());
    const std::string question = "Container \"" + container("third.qvc") +
                                 "\" is already used\nDo you want to mount it as read-only ?";
    m_answers = {PelkUtilities::IdNo};
    EXPECT_FALSE(mount("third.qvc"));
    ASSERT_EQ(m_asked.size(), 1u);
    EXPECT_EQ(m_asked[0].text, question);
    EXPECT_EQ(m_asked[0].caption, "Error");
    EXPECT_EQ(m_asked[0].flags,
              unsigned(PelkUtilities::MbYesNo | PelkUtilities::MbIconExclamation));
    EXPECT_EQ(m_passwordsAsked, 0) << "No ends the flow";

    m_answers = {PelkUtilities::IdYes};
    bool locked = false;
    // The box is disabled, so the lambda has to restore the check itself after testing it.
    m_onDialog = [&](CMountContainerDlg& dialog) {
        auto* readOnly = control<QCheckBox>(dialog, IdcReadOnly);
        readOnly->setChecked(false); // cannot be undone by the user: it is disabled
        locked = !readOnly->isEnabled();
        readOnly->setChecked(true);
    };
    ASSERT_TRUE(mount("third.qvc"));
    EXPECT_TRUE(locked);
    ASSERT_EQ(m_frame->mountedRows().size(), 1u);
    EXPECT_EQ(m_frame->mountedRows()[0].access, "Read only");

    // A container mounted for writing is held by the system: the same question.
    ASSERT_EQ(mountFromAnotherProcess("first.qvc", 'P'), 0);
    // rfind(..., 0) == 0 is a prefix test, because the text after the question is not checked.
    m_asked.clear();
    m_answers = {PelkUtilities::IdNo};
    EXPECT_FALSE(mount("first.qvc"));
    ASSERT_EQ(m_asked.size(), 1u);
    EXPECT_EQ(
        m_asked[0].text.rfind("Container \"" + container("first.qvc") + "\" is already used", 0),
        0u);
}

// The same keyfile path is typed in both runs. Only the allowed run uses it.
TEST_F(MountFlow, AKeyfileCountsOnlyWhereKeyfilesAreAllowed) {
    const std::string keyfile = s_system->host().root() + "/key.bin";
    m_onDialog = [&](CMountContainerDlg& dialog) {
        control<QLineEdit>(dialog, IdcKeyfile)->setText(QString::fromStdString(keyfile));
    };
    // Not allowed: the field is hidden and not read, so the password alone does not fit.
    m_options.allowSecretKeyFiles = false;
    EXPECT_FALSE(mount("keyed.qvc"));
    ASSERT_EQ(m_asked.size(), 1u);
    EXPECT_EQ(m_asked[0].text.rfind("Can not mount container\r\n", 0), 0u);

    m_options.allowSecretKeyFiles = true;
    EXPECT_TRUE(mount("keyed.qvc"));
    // Still 1: the successful mount adds no message to the one from the first run.
    EXPECT_EQ(m_asked.size(), 1u);
    ASSERT_EQ(m_frame->mountedRows().size(), 1u);
    EXPECT_EQ(m_frame->mountedRows()[0].containerPath, container("keyed.qvc"));
}

TEST_F(MountFlow, SharingThatCannotBeCreatedSaysSoAndTheDiskStaysMounted) {
    // Without net the share cannot be created, and the error does not undo the mount.
    if (!QStandardPaths::findExecutable("net").isEmpty())
        GTEST_SKIP() << "Samba's net is installed here: the share would be made";
    m_onDialog = [](CMountContainerDlg& dialog) {
        control<QCheckBox>(dialog, IdcShare)->setChecked(true);
        control<QLineEdit>(dialog, IdcShareDescription)->setText("team files");
    };
    ASSERT_TRUE(mount("first.qvc"));
    ASSERT_EQ(m_asked.size(), 1u);
    EXPECT_EQ(m_asked[0].text, "Sharing: can not create network resource");
    EXPECT_EQ(m_asked[0].caption, "Error");
    EXPECT_EQ(m_frame->mountedList()->topLevelItemCount(), 1);
}

// refreshDrives makes P's foreign mount visible in the list. The open file on P keeps the disk
// busy.
TEST_F(MountFlow, UnmountingADiskInUseAsksToForceAndHonoursBothAnswers) {
    ASSERT_EQ(mountFromAnotherProcess("first.qvc", 'P'), 0);
    m_frame->refreshDrives();
    COpenFile busy(drive('P') + "/busy.txt");
    ASSERT_TRUE(busy.ok());
    selectMounted('P');

    m_answers = {PelkUtilities::IdNo};
    m_frame->onCommand(IdUnmount);
    ASSERT_EQ(m_asked.size(), 1u);
    EXPECT_EQ(m_asked[0].text, "Are you sure to unmount disk P:\\?");
    EXPECT_EQ(m_asked[0].caption, "Warning");
    EXPECT_TRUE(mounted('P'));

    // m_asked accumulates across calls: one confirmation from before, then a confirmation and the
    // force question. The text names this test's own pid because this process holds the busy file.
    m_answers = {PelkUtilities::IdYes, PelkUtilities::IdNo};
    m_frame->onCommand(IdUnmount);
    ASSERT_EQ(m_asked.size(), 3u);
    EXPECT_EQ(m_asked[2].text.rfind("Disk P:\\ is used. Do you want to forcibly unmount?", 0), 0u);
    EXPECT_NE(m_asked[2].text.find("(process id " + std::to_string(getpid()) + ")"), std::string::npos) << m_asked[2].text;
    EXPECT_TRUE(mounted('P'));

    // Yes to both adds two more questions, giving five in all.
    m_answers = {PelkUtilities::IdYes, PelkUtilities::IdYes};
    m_frame->onCommand(IdUnmount);
    EXPECT_EQ(m_asked.size(), 5u);
    EXPECT_FALSE(mounted('P'));
    EXPECT_EQ(m_frame->mountedList()->topLevelItemCount(), 0);
}

TEST_F(MountFlow, UnmountAllEscalatesOnQuestionAndTheForcedOneAsksNothing) {
    ASSERT_EQ(mountFromAnotherProcess("first.qvc", 'P'), 0);
    ASSERT_EQ(mountFromAnotherProcess("second.qvc", 'Q'), 0);
    m_frame->refreshDrives();
    COpenFile busy(drive('P') + "/busy.txt");
    ASSERT_TRUE(busy.ok());

    // The idle Q is unmounted after the confirmation, while busy P waits for the force question,
    // which is answered No.
    m_answers = {PelkUtilities::IdYes, PelkUtilities::IdNo};
    m_frame->unmountAllAsk();
    ASSERT_EQ(m_asked.size(), 2u);
    EXPECT_EQ(m_asked[0].text.rfind("Are you sure to unmount all virtual disks?\r\n", 0), 0u);
    EXPECT_EQ(m_asked[1].text.rfind("Some disks are used. Do you want to forcibly unmount disks ?", 0), 0u);
    EXPECT_NE(m_asked[1].text.find("(process id " + std::to_string(getpid()) + ")"), std::string::npos) << m_asked[1].text;
    EXPECT_TRUE(mounted('P'));
    EXPECT_FALSE(mounted('Q'));

    m_answers = {PelkUtilities::IdYes, PelkUtilities::IdYes};
    m_frame->unmountAllAsk();
    EXPECT_FALSE(mounted('P'));

    ASSERT_EQ(mountFromAnotherProcess("first.qvc", 'P'), 0);
    m_frame->refreshDrives();
    COpenFile busyAgain(drive('P') + "/busy.txt");
    m_asked.clear();
    // The forced path unmounts the busy disk without any question.
    m_frame->unmountAllForced();
    EXPECT_TRUE(m_asked.empty());
    EXPECT_FALSE(mounted('P'));
}

TEST_F(MountFlow, IdleUnmountWaitsForTheWholePeriodAndLeavesDisksInUse) {
    uint64_t idle = 0;
    // The injected clock returns milliseconds of idle time, and autoUnmountIdlePeriod is in
    // minutes, so 15 minutes is 15 * 60000.
    m_frame->setIdleClock([&idle] { return idle; });
    ASSERT_EQ(mountFromAnotherProcess("first.qvc", 'P'), 0);
    ASSERT_EQ(mountFromAnotherProcess("second.qvc", 'Q'), 0);
    m_frame->refreshDrives();
    COpenFile busy(drive('P') + "/busy.txt");
    ASSERT_TRUE(busy.ok());

    // With autoUnmount off, even an hour of idle unmounts nothing.
    idle = 3600000; // off: an hour without input changes nothing
    m_frame->onIdleTick();
    EXPECT_TRUE(mounted('Q'));

    m_options.autoUnmount = true;
    m_options.autoUnmountIdlePeriod = 15;
    // One millisecond short of the period unmounts nothing.
    idle = 15 * 60000 - 1; // the user typed a moment ago
    m_frame->onIdleTick();
    EXPECT_TRUE(mounted('P'));
    EXPECT_TRUE(mounted('Q'));

    // Exactly the period is enough. Q goes, P stays because it is in use, and nothing is asked.
    idle = 15 * 60000;
    m_frame->onIdleTick();
    EXPECT_TRUE(mounted('P')) << "in use: stays";
    EXPECT_FALSE(mounted('Q'));
    EXPECT_TRUE(m_asked.empty());
    EXPECT_EQ(m_frame->mountedList()->topLevelItemCount(), 1);

    busy.close();
    // idle is still at the period, so the next tick unmounts P once it is free.
    m_frame->onIdleTick(); // the next minute's tick takes it once it is free
    EXPECT_FALSE(mounted('P'));
}

TEST_F(MountFlow, TheStartupListMountsEachContainerInTurnAfterTheMinimizedStart) {
    m_options.startups = {container("second.qvc"), container("first.qvc")};
    EXPECT_FALSE(m_frame->startupTimerActive()) << "a normal start mounts nothing";
    std::vector<QString> shown;
    m_onDialog = [&](CMountContainerDlg& dialog) {
        shown.push_back(control<QLabel>(dialog, IdcPath)->text());
    };
    // Mounts are spaced by a timer, so the dialogs arrive over time in list order. The wait allows
    // up to 30 seconds.
    m_frame->mountStartupListLater();
    EXPECT_TRUE(m_frame->startupTimerActive());
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), size_t(2), 30000);
    EXPECT_EQ(shown, (std::vector<QString>{QString::fromStdString(container("second.qvc")),
                                           QString::fromStdString(container("first.qvc"))}));
    EXPECT_EQ(m_frame->mountedList()->topLevelItemCount(), 2);
    EXPECT_FALSE(m_frame->startupTimerActive());

    // An empty list starts no timer.
    m_options.startups.clear();
    m_frame->mountStartupListLater();
    EXPECT_FALSE(m_frame->startupTimerActive());
}

// The stick holds two containers and a text file, and only b.QVC is expected to be offered, so the
// extension matches regardless of case. The fixed disk offers nothing.
TEST_F(MountFlow, ARemovableDriveOffersOneContainerWithExploreChecked) {
    TestSupport::TempDir media("mount-flow-media", s_system->host().root());
    const std::string stick = media.subdir("stick");
    const std::string fixed = media.subdir("fixed");
    fs::create_hard_link(container("first.qvc"), stick + "/a.qvc");
    fs::create_hard_link(container("second.qvc"), stick + "/b.QVC");
    fs::create_hard_link(container("third.qvc"), fixed + "/c.qvc");
    std::ofstream(stick + "/notes.txt") << "x";

    std::vector<std::string> offered;
    bool exploreChecked = false;
    m_onDialog = [&](CMountContainerDlg& dialog) {
        offered.push_back(control<QLabel>(dialog, IdcPath)->text().toStdString());
        exploreChecked = control<QCheckBox>(dialog, IdcExplore)->isChecked();
    };

    // Scanning off: nothing.
    m_options.scanFlashDrive = false;
    m_frame->onVolumeArrived(QString::fromStdString(stick));
    EXPECT_TRUE(offered.empty());

    // The system's mount table and sysfs, as the watcher reads them: a removable stick and a
    // fixed disk appear.
    m_options.scanFlashDrive = true;
    // The fake mount table first holds only the root. Each device's removable flag lives under
    // sys/dev/block/major:minor: 8:16 is set and 259:0 is not.
    const std::string mountInfo = media.file("mountinfo");
    std::ofstream(mountInfo) << "22 1 0:21 / / rw - ext4 /dev/root rw\n";
    for (const auto& [device, flag] : {std::pair{"8:16", "1\n"}, std::pair{"259:0", "0\n"}}) {
        fs::create_directories(media.file(std::string("sys/dev/block/") + device));
        std::ofstream(media.file(std::string("sys/dev/block/") + device + "/removable")) << flag;
    }
    // The watcher reads the root-only table first. Appending two mounts and calling rescan makes
    // both appear as new.
    m_frame->watchRemovableDrives(mountInfo, media.file("sys"));
    std::ofstream(mountInfo, std::ios::app)
        << "40 22 259:0 / " << fixed << " rw - ext4 /dev/nvme0n1 rw\n"
        << "41 22 8:16 / " << stick << " rw - vfat /dev/sdb rw\n";
    auto* watcher = m_frame->findChild<Desktop::RemovableDriveWatcher*>();
    ASSERT_NE(watcher, nullptr);
    // A wrong password leaves one error message and starts no explore timer.
    m_password = "wrong horse";
    watcher->rescan();
    ASSERT_EQ(offered, std::vector<std::string>{stick + "/b.QVC"});
    EXPECT_TRUE(exploreChecked);
    EXPECT_EQ(m_asked.size(), 1u) << "the wrong password's error";
    EXPECT_FALSE(m_frame->exploreTimerActive());

    // The same drive again, with the right password: mounted, then shown.
    m_password = Password;
    // A direct arrival call offers the same container again. With the right password it mounts,
    // and the explore timer starts.
    m_frame->onVolumeArrived(QString::fromStdString(stick));
    ASSERT_EQ(offered.size(), 2u);
    ASSERT_EQ(m_frame->mountedRows().size(), 1u);
    EXPECT_EQ(m_frame->mountedRows()[0].containerPath, stick + "/b.QVC");
    EXPECT_TRUE(m_frame->exploreTimerActive());

    // Afterwards the window's own flag is as before: a plain mount does not explore.
    exploreChecked = true;
    EXPECT_TRUE(mount("third.qvc"));
    EXPECT_FALSE(exploreChecked);
}
