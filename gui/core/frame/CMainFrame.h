// The program's one top-level window: the favourites and mounted lists, the disk panel, menus,
// toolbar, status line and tray icon. Dispatches every command and keeps the lists current.
#pragma once

#include "drivecontrol/IPelkDriveControl.h"
#include "frame/CommandIds.h"
#include "model/DiskFacts.h"
#include "model/MountedDisks.h"
#include "settings/tOptions.h"

#include <QMainWindow>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QMenu;
class QSocketNotifier;
class QTimer;
class QToolBar;
class QTreeWidgetItem;

namespace Desktop {
class HotKeys;
class RemovableDriveWatcher;
class TrayIcon;
class SessionWatcher;
} // namespace Desktop

namespace Win32 {
class WindowMessageListener;
}

namespace QuorlinGui {

class CCaptionPane;
class CContainerList;
class CSessionWatch;
class CStaticContainerInfo;
class tOptionsInterface;

// Empties a menu whose actions may be inside their own signal: they go on the next turn.
void discardActions(QMenu* menu);

class CMainFrame final : public QMainWindow {
    Q_OBJECT
public:
    CMainFrame(QuorlinCore::tOptions& options, PelkDrive::IPelkDriveControl* control,
               QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Lists, columns, tray icon, hot key records, settings, language (after creation).
    void start();

    void refreshDrives();
    void rebuildFavorites();
    bool isContainerMounted(const std::string& path, int& index);
    void setStatusText(const QString& text);

    // Runs a command by its id, as a menu, the toolbar or the tray would.
    void onCommand(int id);
    bool isCommandEnabled(int id) const;

    // The Language menu from the "lang" folder; choosing one stores it and translates afresh.
    void reloadLanguages();
    void chooseLanguage(const std::string& name);
    const std::vector<std::string>& languages() const { return m_languages; }
    QMenu* languageMenu() const { return m_languageMenu; }
    static std::string languageFolder();

    // "Organize favorites...": the organiser; on OK its list becomes the favourites.
    void organizeFavorites();

    // Builds a context menu (translated, with its enable states): 133..137.
    QMenu* buildMenu(int menuId, QWidget* parent);
    // The menu a right click on a list would show for a row (null: the empty area).
    QMenu* contextMenuFor(CContainerList* list, QTreeWidgetItem* item);

    // The window messages that reach the program by title (2025, 10201) and the pane message.
    void handleWindowMessage(unsigned message);

    // Quit sequence: true when the program may end (disks unmounted or the user agreed).
    bool quitSequence();
    // The session ends: unmount what is mounted without asking.
    void onSessionEnding();
    void showInterface();
    void hideToTray();
    // Tests: a desktop with or without a tray, the window manager's move, the notices given.
    void setTrayAvailable(bool available) { m_trayAvailable = available; }
    void setSystemMove(std::function<bool()> move) { m_systemMove = std::move(move); }
    int trayNotices() const { return m_trayNotices; }

    bool unmountOnQuit() const { return m_unmountOnQuit; }
    CContainerList* mountedList() const { return m_mountedList; }
    CContainerList* favoritesList() const { return m_favoritesList; }
    CStaticContainerInfo* infoPanel() const { return m_infoPanel; }
    QToolBar* toolBar() const { return m_toolBar; }
    QString statusText() const;
    QMenu* favoritesMenu() const { return m_favoritesMenu; }
    QMenu* trayMenu() const { return m_trayMenu; }
    const std::vector<QuorlinCore::tMountedRow>& mountedRows() const { return m_rows; }

    // Mount flow for a container file: checks, the mount dialog, refresh. True when a disk
    // was mounted.
    bool mountContainerFile(const QString& path);
    // Runs the mount flow for each container, one after the other, from the event loop.
    void openContainers(const std::vector<std::string>& paths);
    // The containers a second start of the program left for this one (message 2026).
    void openRequestedContainers();
    void unmountSelected();
    void unmountAllAsk();
    void unmountAllForced();

    // Global hot keys: every enabled record grabbed under an id made from its name (kept even
    // when the grab fails); a press runs the handlers of the records with that id.
    void registerHotKeys();
    void unregisterHotKeys();
    void dispatchHotKey(int id);
    bool isHotKeyGrabbed(const std::string& name) const;
    // The options dialog; true when it ended with OK, the hot keys then registered again.
    bool showOptions();
    // Mounting and unmounting without the commands (frame/MainFrameMount.cpp).
    void mountStartupListLater(); // started with -minimize: the start-up list after a second
    void mountStartupList();
    void onVolumeArrived(const QString& root); // a removable drive was mounted at root
    void watchRemovableDrives(const std::string& mountInfoPath, const std::string& sysRoot);
    void onIdleTick();
    using tIdleClock = std::function<uint64_t()>; // milliseconds since the last input
    void setIdleClock(tIdleClock clock);
    CSessionWatch* sessionWatch() const { return m_sessionWatch; }
    bool exploreTimerActive() const;
    bool startupTimerActive() const;

signals:
    void quitRequested(int exitCode);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void customEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildWindow();
    bool trayAvailable() const;
    void buildMenuBar();
    void retranslateMenuBar();
    void buildToolBar();
    void buildTray();
    void fitColumns();
    void setColumnHeaders();
    void updateCommandStates();
    void applyLanguage();
    QMenu* makeMenu(const QString& title, const std::vector<std::pair<int, const char*>>& items,
                    QWidget* parent);
    void addCommand(QMenu* menu, int id, const char* english);
    void showContextMenu(CContainerList* list, QTreeWidgetItem* item, const QPoint& at);

    void onMountedSelectionChanged();
    void onFavoriteSelectionChanged();
    void onMountedActivated();
    void onFavoriteActivated();
    void showSelectedDisk();    // the status line and the panel
    void showSelectedFigures(); // the panel only
    void pollDrives();

    // Selection helpers.
    int selectedMountedRow() const;
    int selectedFavoriteRow() const;
    char selectedLetter() const;
    QString folderOfSelectedDisk() const;
    QString selectedContainer() const; // the selected favourite's or disk's file, or empty
    // For the unmount and quit questions: the mounted disks with their containers, and the
    // programs (name, process id) holding files on the given disks; each starts on a new line.
    std::vector<char> mountedLetters() const;
    std::string listOfDisks() const;
    std::string programsOnDisks(const std::vector<char>& letters) const;

    // Commands.
    void mountWithFileDialog();
    void explore();
    // The file manager on a disk's folder; where none can show it, a message names the folder.
    void exploreFolder(const QString& folder);
    void copySelectedPath();
    void showSelectedProperties();
    void showOwnProperties(const QuorlinCore::tDiskFacts& facts);
    void formatSelected();
    void defragmentSelected();
    bool canDefragmentSelected() const;
    void addSelectedToFavorites();
    void removeSelectedFavorite();
    void clearFavorites();
    void addFavoriteWithFileDialog();
    void addFavoriteFile(const QString& path);
    void showAbout();
    // Help menu (MainFrameHelp.cpp): the manual, its first steps, the web page. "Failed to
    // launch help." when nothing can open them.
    void openManual(bool firstSteps);
    void openWebPage();
    // The container commands of MainFrameProperties.cpp.
    void onContainerCommand(int id);
    bool runToolCommand(int id); // MainFrameTools.cpp
    void buildMountTimers();
    void onExploreTimer();
    void createContainer(bool onRemovableDrive);

    QuorlinCore::tOptions& m_options;
    PelkDrive::IPelkDriveControl* m_control;
    std::vector<QuorlinCore::tMountedRow> m_rows;
    std::string m_lastSignature;

    CContainerList* m_mountedList = nullptr;
    CContainerList* m_favoritesList = nullptr;
    CStaticContainerInfo* m_infoPanel = nullptr;
    CCaptionPane* m_favoritesPane = nullptr;
    CCaptionPane* m_mountedPane = nullptr;
    QLabel* m_status = nullptr;
    QToolBar* m_toolBar = nullptr;
    QMenu* m_favoritesMenu = nullptr;
    QMenu* m_languageMenu = nullptr;
    QMenu* m_trayMenu = nullptr;
    Desktop::TrayIcon* m_tray = nullptr;
    Desktop::SessionWatcher* m_session = nullptr;
    CSessionWatch* m_sessionWatch = nullptr;
    Desktop::HotKeys* m_hotKeys = nullptr;
    std::shared_ptr<tOptionsInterface> m_optionsInterface;
    QTimer* m_pollTimer = nullptr;
    QSocketNotifier* m_protectionNotifier = nullptr;
    std::unique_ptr<Win32::WindowMessageListener> m_messages;
    std::map<int, std::vector<QAction*>> m_commandActions;
    std::vector<std::string> m_languages;
    QTimer* m_exploreTimer = nullptr;
    QTimer* m_idleTimer = nullptr;
    QTimer* m_startupTimer = nullptr;
    Desktop::RemovableDriveWatcher* m_driveWatcher = nullptr;
    tIdleClock m_idleClock;

    std::optional<bool> m_trayAvailable;
    std::function<bool()> m_systemMove;
    bool m_toldAboutTray = false;
    int m_trayNotices = 0;
    bool m_unmountOnQuit = true;
    bool m_exploreAfterMount = false;
    bool m_inSelection = false;
    int m_upperHeight = -1;
};

} // namespace QuorlinGui
