// The main window empty and with disks, its menus, the disk panel and the drive chooser, for
// people to look at. Runs on a private system instance with containers made by the real
// `quorlin`; needs root and /dev/fuse like the end-to-end tests.
#include "Screenshots.h"
#include "PelkUtilities/IPelkFactory.h"
#include "PelkUtilities/MessageBox.h"
#include "SystemInstance.h"
#include "app/CAboutBox.h"
#include "app/LanguageAccess.h"
#include "dialogs/CSelectDriveDlg.h"
#include "drivecontrol/Corvend.h"
#include "favorites/COrganizeFavoritesDlg.h"
#include "frame/CContainerList.h"
#include "frame/CMainFrame.h"
#include "frame/CommandIds.h"
#include "panel/CDiskPropertiesDlg.h"
#include "panel/CStaticContainerInfo.h"
#include "settings/tOptions.h"
#include "ui/Dialogs.h"
#include "win32/Profile.h"

#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <fstream>

using Desktop::Screenshots::Camera;

namespace {

// Takes ownership of the menu and deletes it after the shot. adjustSize gives the menu, which is
// never shown, its size before it is captured.
void shootMenu(Camera& camera, QMenu* menu, const char* name) {
    menu->adjustSize();
    camera.shoot(menu, name);
    delete menu;
}

// Runs the command-line tool with its stderr forwarded to the test's stderr and waits at most 120
// seconds. It returns the tool's exit code.
int quorlin(const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QUORLIN_CLI_PATH, arguments);
    process.waitForFinished(120000);
    return process.exitCode();
}

} // namespace

QUORLIN_SCREENSHOT(main_window) {
    // A non-empty reason means the private system cannot run here, so every shot is skipped with a
    // printed note.
    if (std::string why = CliTests::CSystemInstance::missing(); !why.empty()) {
        std::printf("screenshots of the main window skipped: %s\n", why.c_str());
        return;
    }
    CliTests::CSystemInstance system;
    if (!system.boot()) {
        std::fprintf(stderr, "screenshots: the private system did not start\n");
        return;
    }
    const QString root = QString::fromStdString(system.host().root());
    // The state directory is pointed under the private root before any options exist, so state
    // written during the shots lands there.
    setenv("XDG_STATE_HOME", (system.host().root() + "/state-home").c_str(), 1);
    // The create and mount commands below both read this one password file.
    std::ofstream((root + "/password").toStdString()) << "screenshots\n";
    const struct {
        const char* name;
        const char* fileSystem;
        const char* cipher;
    } containers[] = {{"Documents.qvc", "FAT32", "1"},
                      {"Projects.qvc", "EXT4", "7"},
                      {"Photos archive.qvc", "NTFS", "8"}};
    // If any container fails to be created, all the remaining shots are skipped.
    for (const auto& c : containers) {
        if (quorlin({"create", root + "/" + c.name, "--size", "64", "--fs", c.fileSystem,
                     "--cipher", c.cipher, "--no-fill", "--password-file", root + "/password"}) !=
            0)
            return;
    }
    Win32::SetRegistryKey(QuorlinCore::CompanyKey);
    Win32::SetProfileName("Quorlin");
    // Every message box is answered No from here on, so no question blocks the shots.
    PelkUtilities::setMessageBoxResponder([](PelkUtilities::HWND, const std::string&,
                                             const std::string&,
                                             unsigned) { return int(PelkUtilities::IdNo); });

    QuorlinCore::tOptions options;
    QuorlinGui::CMainFrame frame(options, getPelkDriveControl());
    frame.show();
    frame.start();
    // The wait lets the window lay out and paint before it is captured.
    QTest::qWait(200);
    camera.shoot(&frame, "main-window-empty");

    for (const auto& c : containers)
        options.favorites.push_back((root + "/" + c.name).toStdString());
    options.save();
    // Two of the three favourites are mounted, so the favourites list shows both mounted and
    // unmounted entries. refreshDrives then picks up the new mounts.
    quorlin(
        {"mount", root + "/Documents.qvc", "--letter", "P", "--password-file", root + "/password"});
    quorlin(
        {"mount", root + "/Projects.qvc", "--letter", "R", "--password-file", root + "/password"});
    frame.refreshDrives();
    frame.mountedList()->topLevelItem(1)->setSelected(true);
    QTest::qWait(200);
    camera.shoot(&frame, "main-window-two-disks-three-favourites");

    QMenu* tray = frame.buildMenu(QuorlinGui::MenuTray, nullptr);
    shootMenu(camera, tray, "menu-tray");
    auto* mounted = frame.mountedList();
    auto* favorites = frame.favoritesList();
    // A null item asks for the menu of the list's empty space rather than of an entry.
    shootMenu(camera, frame.contextMenuFor(mounted, mounted->topLevelItem(0)), "menu-133-disk");
    shootMenu(camera, frame.contextMenuFor(mounted, nullptr), "menu-135-mounted-list");
    shootMenu(camera, frame.contextMenuFor(favorites, favorites->topLevelItem(1)),
              "menu-133-mounted-favourite");
    shootMenu(camera, frame.contextMenuFor(favorites, favorites->topLevelItem(2)),
              "menu-136-favourite");
    shootMenu(camera, frame.contextMenuFor(favorites, nullptr), "menu-137-favourites-list");

    QuorlinGui::CStaticContainerInfo panel;
    panel.resize(190, 420);
    for (const auto& [letter, name] :
         {std::pair{'P', "disk-panel-fat32"}, std::pair{'R', "disk-panel-ext4"}}) {
        PelkDrive::IDriveInfo* drive = getPelkDriveControl()->getDrive(letter);
        // If a drive letter is not mounted, all the remaining shots are skipped.
        if (drive == nullptr)
            return;
        panel.fillDiskPanel(drive);
        camera.shoot(&panel, name);
    }

    // The disk's properties and About, in the language of the moment.
    const auto shootPropertiesAndAbout = [&camera](const QString& suffix) {
        PelkDrive::IDriveInfo* drive = getPelkDriveControl()->getDrive('R');
        if (drive == nullptr)
            return false;
        drive->refresh();
        QuorlinGui::CDiskPropertiesDlg properties(QuorlinCore::readDiskFacts(drive));
        properties.show();
        camera.shoot(&properties, QStringLiteral("disk-properties") + suffix);
        QuorlinGui::CAboutBox about;
        about.show();
        camera.shoot(&about, QStringLiteral("about") + suffix);
        return true;
    };
    if (!shootPropertiesAndAbout(QString()))
        return;

    QuorlinGui::CSelectDriveDlg chooser(nullptr);
    chooser.show();
    chooser.list()->setCurrentItem(chooser.list()->topLevelItem(0));
    camera.shoot(&chooser, "drive-chooser");

    QuorlinGui::COrganizeFavoritesDlg organizer(options.favorites);
    organizer.show();
    organizer.list()->setCurrentRow(1);
    camera.shoot(&organizer, "organize-favorites");

    // A busy disk: the question names the program holding it.
    {
        QProcess holder;
        // A process whose working directory lies on drive R keeps the disk busy, which makes the
        // unmount ask the busy question.
        holder.setWorkingDirectory(QString::fromStdString(system.drive('R')));
        holder.start("sleep", {"60"});
        holder.waitForStarted();
        // Real widget message boxes are needed so the timer can find them as the active modal
        // widget.
        Desktop::installWidgetMessageBoxes();
        QTimer answer;
        // onCommand blocks inside a modal box while this timer fires every 50 ms. The timer
        // captures and answers No to the box naming the busy disk, and answers Yes to any other
        // box.
        QObject::connect(&answer, &QTimer::timeout, [&camera] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible())
                return;
            if (box->text().contains("is used")) {
                camera.shoot(box, "unmount-busy-disk");
                box->button(QMessageBox::No)->click();
            } else {
                box->button(QMessageBox::Yes)->click();
            }
        });
        answer.start(50);
        frame.mountedList()->clearSelection();
        frame.mountedList()->topLevelItem(1)->setSelected(true);
        frame.onCommand(QuorlinGui::IdUnmount);
        answer.stop();
        holder.kill();
        holder.waitForFinished();
        // The always-No responder is set again for the rest of the shots.
        PelkUtilities::setMessageBoxResponder([](PelkUtilities::HWND, const std::string&,
                                                 const std::string&,
                                                 unsigned) { return int(PelkUtilities::IdNo); });
    }

    // The same window in the shipped German translation.
    setenv("QUORLIN_DATA_DIR", QUORLIN_SOURCE_DIR, 1);
    // The language is created again after the data directory points at the source tree, so the
    // shipped translations are found.
    QuorlinGui::setLanguage(getPelkFactory()->createLanguage());
    frame.reloadLanguages();
    frame.chooseLanguage("German");
    frame.mountedList()->topLevelItem(1)->setSelected(true);
    QTest::qWait(200);
    camera.shoot(&frame, "main-window-german");
    shootMenu(camera, frame.contextMenuFor(mounted, mounted->topLevelItem(0)),
              "menu-133-disk-german");
    // This is the first entry in the menu bar.
    QMenu* containersMenu = frame.menuBar()->actions().front()->menu();
    containersMenu->adjustSize();
    camera.shoot(containersMenu, "menu-containers-german");
    frame.languageMenu()->adjustSize();
    camera.shoot(frame.languageMenu(), "menu-language-german");
    QuorlinGui::COrganizeFavoritesDlg germanOrganizer(options.favorites);
    germanOrganizer.show();
    camera.shoot(&germanOrganizer, "organize-favorites-german");
    if (!shootPropertiesAndAbout(QStringLiteral("-german")))
        return;

    // Everything is unmounted and the favourites are cleared and saved, so the last shot shows
    // both lists empty.
    getPelkDriveControl()->unmountAll(true);
    // The first start in German: both lists empty, their hints and the toolbar's words.
    options.favorites.clear();
    options.save();
    frame.refreshDrives();
    QTest::qWait(200);
    camera.shoot(&frame, "main-window-empty-german");
}
