// The main window on a running system: lists, refresh, context menus, drops, quitting,
// window messages, protection.
#include "GuiFixture.h"

#include "frame/CContainerList.h"
#include "frame/CMainFrame.h"
#include "panel/CStaticContainerInfo.h"
#include "ui/ControlId.h"
#include "win32/WindowMessages.h"

#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>

using namespace GuiTests;
using QuorlinGui::CMainFrame;
namespace fs = std::filesystem;

namespace {

// Each action maps to its data() id and each separator to 0, so expected lists read as ids with 0
// where a separator sits.
std::vector<int> idsOf(QMenu* menu) {
    std::vector<int> ids;
    for (QAction* action : menu->actions())
        ids.push_back(action->isSeparator() ? 0 : action->data().toInt());
    return ids;
}

// A missing id fails the test and returns false rather than passing silently.
bool enabledIn(QMenu* menu, int id) {
    for (QAction* action : menu->actions()) {
        if (action->data().toInt() == id)
            return action->isEnabled();
    }
    ADD_FAILURE() << "no item " << id;
    return false;
}

QString textOf(QTreeWidget* list, int row, int column) {
    // Rows past the end yield an empty string, so a short list fails the comparison instead of
    // dereferencing null.
    return row < list->topLevelItemCount() ? list->topLevelItem(row)->text(column) : QString();
}

} // namespace

class MainWindow : public GuiFrameFixture {
protected:
    // Names become container paths, are saved, and then refreshDrives makes both lists reflect the
    // new favourites.
    void setFavorites(const std::vector<std::string>& names) {
        m_options.favorites.clear();
        for (const std::string& name : names)
            m_options.favorites.push_back(container(name));
        m_options.save();
        m_frame->refreshDrives();
    }
};

TEST_F(MainWindow, EmptyStartShowsNoDisksAndDisablesWhatNeedsOne) {
    EXPECT_EQ(m_frame->windowTitle(), " Quorlin 1.3.1");
    EXPECT_EQ(m_frame->mountedList()->topLevelItemCount(), 0);
    EXPECT_EQ(m_frame->statusText(), "There are no mounted containers");
    EXPECT_FALSE(m_frame->infoPanel()->facts().valid);
    QStringList headers;
    for (int i = 0; i < 5; ++i)
        headers << m_frame->mountedList()->headerItem()->text(i);
    EXPECT_EQ(headers, QStringList({"Disk", "Size, MB", "Location", "Encryption", "Access"}));
    // Built without a parent; the unique_ptr deletes it.
    std::unique_ptr<QMenu> tray(m_frame->buildMenu(QuorlinGui::MenuTray, nullptr));
    EXPECT_EQ(idsOf(tray.get()), (std::vector<int>{32792, 0, 32774, 32782, 0, 32811}));
    EXPECT_EQ(tray->defaultAction()->data().toInt(), 32792);
    EXPECT_FALSE(enabledIn(tray.get(), 32782));
    // Properties (32802) and "Copy path" (32840) need a disk too.
    for (int id : {32794, 32796, 32799, 32772, 32782, 32814, 32802, 32840})
        EXPECT_FALSE(m_frame->isCommandEnabled(id)) << id;
    // The tools (32808, 32809, 32825, 32824, 32827) and Help (32804, 32818, 32819, 57664)
    // need no disk.
    for (int id : {32774, 32811, 32832, 32792, 32803, 32816, 32817, 32826, 32808, 32809,
                   32825, 32824, 32827, 32810, 32775, 32823, 32804, 32818, 32819, 57664})
        EXPECT_TRUE(m_frame->isCommandEnabled(id)) << id;
    EXPECT_NE(Desktop::findControl<QWidget>(m_frame.get(), 1010), nullptr);
    EXPECT_NE(Desktop::findControl<QWidget>(m_frame.get(), 1011), nullptr);
    EXPECT_NE(Desktop::findControl<QWidget>(m_frame.get(), 1057), nullptr);
}

TEST_F(MainWindow, DisksMountedAndUnmountedByAnotherProgramShowUpAndTheirFavouriteFollows) {
    setFavorites({"first.qvc", "second.qvc"});
    EXPECT_EQ(textOf(m_frame->favoritesList(), 0, 1), "Unmounted");
    ASSERT_EQ(mountFromAnotherProcess("second.qvc", 'R'), 0);
    ASSERT_EQ(mountFromAnotherProcess("first.qvc", 'P'), 0);
    // No refresh is called: QTRY polls for up to 8 s, so the frame must notice mounts by other
    // processes itself.
    QTRY_COMPARE_WITH_TIMEOUT(m_frame->mountedList()->topLevelItemCount(), 2, 8000);
    QStringList disks;
    for (int row = 0; row < 2; ++row)
        disks << textOf(m_frame->mountedList(), row, 0);
    // Sorted because the list's row order is not fixed by the order of the mounts.
    disks.sort();
    EXPECT_EQ(disks, QStringList({"P:\\", "R:\\"}));
    EXPECT_EQ(m_frame->statusText(), "Containers mounted: 2");
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(textOf(m_frame->mountedList(), row, 2), "Container");
        EXPECT_EQ(textOf(m_frame->mountedList(), row, 4), "Full");
        EXPECT_EQ(textOf(m_frame->favoritesList(), row, 1), "Mounted");
    }

    // Selecting a favourite selects its disk and fills the panel.
    m_frame->favoritesList()->topLevelItem(1)->setSelected(true);
    const auto selected = m_frame->mountedList()->selectedItems();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first()->text(0), "R:\\");
    EXPECT_EQ(selected.first()->text(3), "Twofish 256 bit");
    const auto& facts = m_frame->infoPanel()->facts();
    EXPECT_TRUE(facts.valid);
    EXPECT_EQ(facts.fileSystem, "EXT4");
    EXPECT_GT(facts.totalBytes, 0u);
    EXPECT_LE(facts.usedBytes + facts.freeBytes, facts.totalBytes); // ext4's reserve is neither
    EXPECT_TRUE(m_frame->infoPanel()->texts().join("\n").contains("File system: EXT4"));

    // Unmounted through the command line, again without the window being told.
    ASSERT_EQ(quorlin({"unmount", "R"}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_frame->mountedList()->topLevelItemCount(), 1, 8000);
    EXPECT_EQ(textOf(m_frame->favoritesList(), 1, 1), "Unmounted");
    EXPECT_FALSE(m_frame->infoPanel()->facts().valid); // its disk went with the selection
}

TEST_F(MainWindow, ContextMenusFollowWhatIsUnderTheCursor) {
    setFavorites({"first.qvc", "third.qvc"});
    ASSERT_EQ(mountFromAnotherProcess("first.qvc", 'P'), 0);
    // The mount above comes from another process, so an explicit refresh makes the list hold it
    // before the rows are read.
    m_frame->refreshDrives();
    auto* mounted = m_frame->mountedList();
    auto* favorites = m_frame->favoritesList();
    ASSERT_EQ(mounted->topLevelItemCount(), 1);

    struct Case {
        const char* what;
        QuorlinGui::CContainerList* list;
        int row; // -1: the empty area
        std::vector<int> ids;
        int defaultId;
        bool mountedSelected;
    };
    const Case cases[] = {
        {"mounted list, empty area", mounted, -1, {32775, 32823, 0, 32774, 32782}, 0, false},
        {"a disk",
         mounted,
         0,
         {32794, 0, 32772, 32782, 0, 32796, 32799, 32802, 32840, 0, 32814},
         32794,
         true},
        {"a mounted favourite",
         favorites,
         0,
         {32794, 0, 32772, 32782, 0, 32796, 32799, 32802, 32840, 0, 32829, 32831},
         32794,
         true},
        {"a favourite not mounted", favorites, 1, {32830, 0, 32829, 32831}, 32830, false},
        {"favourites, empty area", favorites, -1, {32832, 32831}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Row -1 passes a null item, standing for a click on the list's empty area.
        QTreeWidgetItem* item = c.row >= 0 ? c.list->topLevelItem(c.row) : nullptr;
        if (item != nullptr)
            c.list->setCurrentItem(item);
        std::unique_ptr<QMenu> menu(m_frame->contextMenuFor(c.list, item));
        EXPECT_EQ(idsOf(menu.get()), c.ids);
        EXPECT_EQ(menu->defaultAction() != nullptr ? menu->defaultAction()->data().toInt() : 0,
                  c.defaultId);
        // A mounted favourite selects its disk as a side effect; an unmounted favourite and the
        // empty areas leave the mounted list unselected.
        EXPECT_EQ(!mounted->selectedItems().isEmpty(), c.mountedSelected);
    }
    // The mounted favourite is a favourite already; the disk's "Add to favorites" knows it.
    mounted->topLevelItem(0)->setSelected(true);
    // first.qvc is already a favourite, so adding its disk is disabled; once the favourites hold
    // only third.qvc it is enabled and the command adds it.
    EXPECT_FALSE(m_frame->isCommandEnabled(32814));
    setFavorites({"third.qvc"});
    mounted->topLevelItem(0)->setSelected(true);
    EXPECT_TRUE(m_frame->isCommandEnabled(32814));
    m_frame->onCommand(32814);
    EXPECT_TRUE(m_options.isFavorite(container("first.qvc")));
}

TEST_F(MainWindow, ADropOfOneFileMountsItOrMakesItAFavourite) {
    // A directory with a container's extension, so the folder case tests the drop by kind, not by
    // name.
    fs::create_directories(s_system->host().root() + "/folder.qvc");
    struct Case {
        const char* what;
        bool onFavorites;
        std::vector<std::string> files;
        bool accepted;
    };
    // Order matters: the second case repeats the first drop and is refused only because the first
    // one made third.qvc a favourite.
    const Case cases[] = {
        {"one container on the favourites", true, {"third.qvc"}, true},
        {"the same again: a favourite already", true, {"third.qvc"}, false},
        {"two files on the favourites", true, {"first.qvc", "second.qvc"}, false},
        {"a folder on the favourites", true, {"folder.qvc"}, false},
        {"two files on the mounted list", false, {"first.qvc", "second.qvc"}, false},
        {"one container on the mounted list", false, {"first.qvc"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QuorlinGui::CContainerList* list =
            c.onFavorites ? m_frame->favoritesList() : m_frame->mountedList();
        QMimeData data;
        QList<QUrl> urls;
        for (const std::string& file : c.files)
            urls << QUrl::fromLocalFile(QString::fromStdString(container(file)));
        data.setUrls(urls);
        const QPoint at = list->viewport()->rect().center();
        // Enter and drop are both sent and must agree, so a list cannot accept a drag it then
        // ignores.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &enter);
        EXPECT_EQ(enter.isAccepted(), c.accepted);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &drop);
        EXPECT_EQ(drop.isAccepted(), c.accepted);
    }
    EXPECT_EQ(m_options.favorites, std::vector<std::string>{container("third.qvc")});
    // Saved at once.
    QuorlinCore::tOptions stored;
    stored.protectContainers = false;
    stored.load();
    EXPECT_EQ(stored.favorites, m_options.favorites);
    // The drop on the mounted list ran the mount flow with the password.
    EXPECT_EQ(m_passwordsAsked, 1);
    ASSERT_EQ(m_frame->mountedList()->topLevelItemCount(), 1);
    EXPECT_EQ(m_frame->mountedRows()[0].containerPath, container("first.qvc"));
}

TEST_F(MainWindow, AWrongPasswordSaysWhyAndMountsNothing) {
    m_password = "wrong horse";
    EXPECT_FALSE(m_frame->mountContainerFile(QString::fromStdString(container("first.qvc"))));
    ASSERT_EQ(m_asked.size(), 1u);
    EXPECT_EQ(m_asked[0].caption, "Error");
    // rfind(prefix, 0) == 0 is a starts-with test; text after the first line is not checked.
    EXPECT_EQ(m_asked[0].text.rfind("Can not mount container\r\n", 0), 0u);
    EXPECT_EQ(m_frame->mountedList()->topLevelItemCount(), 0);
    // An empty password is taken as a cancelled dialog: mounting fails and no further message is
    // added.
    m_password.clear(); // cancelled: no message
    EXPECT_FALSE(m_frame->mountContainerFile(QString::fromStdString(container("first.qvc"))));
    EXPECT_EQ(m_asked.size(), 1u);
}

TEST_F(MainWindow, QuittingWithADiskInUseAsksTwiceAndNoKeepsItMounted) {
    ASSERT_EQ(mountFromAnotherProcess("first.qvc", 'P'), 0);
    const std::string busy = drive('P') + "/busy.txt";
    // Holding a file open on P keeps the disk busy, which brings on the second question.
    const int file = ::open(busy.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(file, 0);

    // Answers are used in order: Yes to quitting, then No to forcing, so quitting fails and P
    // stays mounted.
    m_answers = {PelkUtilities::IdYes, PelkUtilities::IdNo};
    EXPECT_FALSE(m_frame->quitSequence());
    ASSERT_EQ(m_asked.size(), 2u);
    // The disks are listed, and the program holding one (this one) is named.
    EXPECT_EQ(m_asked[0].text.rfind(
                  "Are you sure to quit?\nAll containers will be unmounted\r\n\r\nP:\\  ", 0),
              0u)
        << m_asked[0].text;
    EXPECT_EQ(m_asked[0].caption, "Warning");
    EXPECT_EQ(
        m_asked[1].text.rfind("Some disks are used. Do you want to forcibly unmount disks ?", 0),
        0u);
    // This test process holds the open file, so its own process id must be named.
    EXPECT_NE(m_asked[1].text.find("(process id " + std::to_string(getpid()) + ")"),
              std::string::npos)
        << m_asked[1].text;
    EXPECT_EQ(m_frame->mountedList()->topLevelItemCount(), 1);

    m_asked.clear();
    m_answers = {PelkUtilities::IdNo};
    EXPECT_FALSE(m_frame->quitSequence()); // No to the first question: nothing happens
    EXPECT_EQ(m_asked.size(), 1u);
    EXPECT_EQ(m_frame->mountedList()->topLevelItemCount(), 1);

    m_asked.clear();
    // Yes to both forces the busy disk off and lets the quit go ahead.
    m_answers = {PelkUtilities::IdYes, PelkUtilities::IdYes};
    EXPECT_TRUE(m_frame->quitSequence());
    ::close(file);
    // The file is closed and the list refreshed before the count is read.
    m_frame->refreshDrives();
    EXPECT_EQ(m_frame->mountedList()->topLevelItemCount(), 0);

    // With nothing mounted the question has no second line.
    m_asked.clear();
    m_answers = {PelkUtilities::IdYes};
    EXPECT_TRUE(m_frame->quitSequence());
    ASSERT_EQ(m_asked.size(), 1u);
    // With no disks the first question is the exact text alone, with no list after it.
    EXPECT_EQ(m_asked[0].text, "Are you sure to quit?");
}

TEST_F(MainWindow, WindowMessagesFromOtherProgramsShowTheWindowOrEndIt) {
    m_frame->hide();
    ASSERT_FALSE(m_frame->isVisible());
    HWND window = nullptr;
    // Polls up to 100 times at 20 ms until the hidden window is found by its title.
    for (int i = 0; i < 100 && window == nullptr; ++i) {
        window = FindWindowA(nullptr, " Quorlin 1.3.1");
        QTest::qWait(20);
    }
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(PostMessageA(window, 2025, 0, 0));
    // The posted message must bring the window back visible and not minimised.
    QTRY_VERIFY_WITH_TIMEOUT(m_frame->isVisible() && !m_frame->isMinimized(), 5000);

    // Escape hides it again.
    QTest::keyClick(m_frame->mountedList(), Qt::Key_Escape);
    // Either hidden or minimised counts as Escape having done its work.
    EXPECT_TRUE(!m_frame->isVisible() || m_frame->isMinimized());

    // The helper service stopping ends the program and leaves the disks.
    ASSERT_EQ(mountFromAnotherProcess("first.qvc", 'P'), 0);
    QSignalSpy quit(m_frame.get(), &CMainFrame::quitRequested);
    ASSERT_TRUE(PostMessageA(window, 10201, 0, 0));
    QTRY_COMPARE_WITH_TIMEOUT(quit.count(), 1, 5000);
    // The quit request carries 0, and unmountOnQuit being false leaves P mounted, as checked
    // below.
    EXPECT_EQ(quit.first().first().toInt(), 0);
    EXPECT_FALSE(m_frame->unmountOnQuit());
    EXPECT_TRUE(m_asked.empty());
    EXPECT_NE(getPelkDriveControl()->getDrive('P'), nullptr);
}

TEST_F(MainWindow, TheSessionEndingUnmountsEvenDisksInUse) {
    ASSERT_EQ(mountFromAnotherProcess("first.qvc", 'P'), 0);
    const int file = ::open((drive('P') + "/open.txt").c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(file, 0);
    // Unlike quitSequence, this asks nothing and unmounts P though a file on it is still open.
    m_frame->onSessionEnding();
    ::close(file);
    EXPECT_EQ(getPelkDriveControl()->getDrive('P'), nullptr);
    EXPECT_TRUE(m_asked.empty());
}

TEST_F(MainWindow, AProtectedFavouriteSurvivesRmAndMvAndStillMounts) {
    const std::string favourite = container("third.qvc");
    m_options.protectContainers = true;
    setFavorites({"third.qvc"});
    ASSERT_EQ(m_options.protection->heldPaths(), std::vector<std::string>{favourite});
    // After each of rm and mv the file must reappear within 5 s, and it must still mount
    // afterwards.
    ASSERT_EQ(std::system(("rm -f '" + favourite + "'").c_str()), 0);
    QTRY_VERIFY_WITH_TIMEOUT(fs::exists(favourite), 5000);
    ASSERT_EQ(std::system(("mv '" + favourite + "' '" + favourite + ".moved'").c_str()), 0);
    QTRY_VERIFY_WITH_TIMEOUT(fs::exists(favourite), 5000);
    fs::remove(favourite + ".moved");
    EXPECT_TRUE(m_frame->mountContainerFile(QString::fromStdString(favourite)));
    EXPECT_EQ(textOf(m_frame->favoritesList(), 0, 1), "Mounted");
}
