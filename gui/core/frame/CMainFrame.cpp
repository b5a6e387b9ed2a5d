/*
 * Builds the main window: two caption panes (favourites over mounted disks) beside a disk panel,
 * plus menus, toolbar, tray and hot keys, all driven through m_options and m_control. The
 * constructor only builds. start() fills the lists, loads the options and starts the timers, so it
 * must run after construction. refreshDrives is the central redraw: it reads the mounted disks
 * into m_rows, rebuilds both lists and the favourites menu, and updates command states. The
 * 2-second poll calls it only when the disks' signature changes. Quitting runs through closeEvent
 * and quitSequence and ends with quitRequested.
 */
#include "frame/CMainFrame.h"

#include "PelkUtilities/DialogHelpers.h"
#include "PelkUtilities/MessageBox.h"
#include "PelkUtilities/Translate.h"
#include "app/DataFolder.h"
#include "app/LanguageAccess.h"
#include "app/Resources.h"
#include "frame/CCaptionPane.h"
#include "frame/CContainerList.h"
#include "frame/SessionWatch.h"
#include "panel/CStaticContainerInfo.h"
#include "ui/ControlId.h"
#include "ui/Session.h"
#include "ui/TrayIcon.h"
#include "win32/WindowMessages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QShortcut>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWindow>

using PelkUtilities::translate;
using PelkUtilities::translated;

namespace QuorlinGui {

namespace {

// Posted by the panes' resize signals and handled in customEvent.
constexpr QEvent::Type PaneResizedEvent = static_cast<QEvent::Type>(QEvent::User + 1);
// The period of pollDrives, which also keeps the disk panel's figures current.
constexpr int DrivePollMilliseconds = 2000;

// Column widths in per cent of the mounted list's width.
constexpr int MountedShares[] = {10, 20, 20, 30, 20};
// Path and status, computed from the mounted list's viewport width.
constexpr int FavoriteShares[] = {80, 20};

} // namespace

CMainFrame::CMainFrame(QuorlinCore::tOptions& options, PelkDrive::IPelkDriveControl* control,
                       QWidget* parent)
    : QMainWindow(parent), m_options(options), m_control(control) {
    initResources();
    setWindowTitle(MainWindowTitle);
    setWindowIcon(QIcon(":/icons/16"));
    setMinimumSize(687, 485);
    resize(687, 485);
    buildWindow();
    buildMenuBar();
    buildToolBar();

    // Escape hides the window to the tray, wherever the focus is.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // WindowShortcut makes it active wherever the focus is inside this window, and not in other
    // windows.
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &CMainFrame::hideToTray);
    // F5 reads the disks and the selected disk's figures afresh.
    auto* refresh = new QShortcut(QKeySequence(Qt::Key_F5), this);
    refresh->setContext(Qt::WindowShortcut);
    connect(refresh, &QShortcut::activated, this, [this] { onCommand(IdRefresh); });

    // Other programs (a second start, the helper service) reach the window by its title.
    m_messages =
        std::make_unique<Win32::WindowMessageListener>(MainWindowTitle, [this](const MSG& message) {
            const unsigned id = message.message;
            // Only the message id is captured; the queued call runs handleWindowMessage later,
            // from this window's event loop.
            QMetaObject::invokeMethod(
                this, [this, id] { handleWindowMessage(id); }, Qt::QueuedConnection);
        });

    m_session = new Desktop::SessionWatcher(this);
    connect(m_session, &Desktop::SessionWatcher::sessionEnding, this, &CMainFrame::onSessionEnding);
    m_sessionWatch = new CSessionWatch(m_options, m_control, m_session, this);
    // When the session watch unmounts disks, both lists are rebuilt.
    connect(m_sessionWatch, &CSessionWatch::unmounted, this, &CMainFrame::refreshDrives);

    // Disks mounted or unmounted by another program (quorlin, a second desktop) show up too.
    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(DrivePollMilliseconds);
    connect(m_pollTimer, &QTimer::timeout, this, &CMainFrame::pollDrives);
    buildMountTimers();
}

CMainFrame::~CMainFrame() {
    unregisterHotKeys();
    m_messages.reset();
    m_options.save();
    // The tray icon is hidden only if it was built.
    if (m_tray != nullptr)
        m_tray->hide();
}

void CMainFrame::buildWindow() {
    // Created without parents: the caption panes and the layout below take them over.
    m_mountedList = new CContainerList(ControlMountedList);
    m_favoritesList = new CContainerList(ControlFavoritesList);
    m_infoPanel = new CStaticContainerInfo;
    m_favoritesPane = new CCaptionPane("Favorite containers", m_favoritesList);
    m_mountedPane = new CCaptionPane("Mounted containers", m_mountedList);

    auto* central = new QWidget(this);
    auto* columns = new QHBoxLayout(central);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(3);
    auto* rows = new QVBoxLayout;
    rows->setSpacing(3);
    // Stretch is 40:60 between favourites and mounted disks, and 25:75 between the disk panel and
    // the lists.
    rows->addWidget(m_favoritesPane, 40);
    rows->addWidget(m_mountedPane, 60);
    columns->addWidget(m_infoPanel, 25);
    columns->addLayout(rows, 75);
    setCentralWidget(central);

    m_status = new QLabel(this);
    Desktop::setControlId(m_status, ControlStatusPane);
    statusBar()->addWidget(m_status, 1);

    for (CCaptionPane* pane : {m_favoritesPane, m_mountedPane}) {
        connect(pane, &CCaptionPane::resized, this,
                [this] { QCoreApplication::postEvent(this, new QEvent(PaneResizedEvent)); });
    }
    connect(m_mountedList, &QTreeWidget::itemSelectionChanged, this,
            &CMainFrame::onMountedSelectionChanged);
    connect(m_favoritesList, &QTreeWidget::itemSelectionChanged, this,
            &CMainFrame::onFavoriteSelectionChanged);
    connect(m_mountedList, &QTreeWidget::itemDoubleClicked, this, &CMainFrame::onMountedActivated);
    connect(m_favoritesList, &QTreeWidget::itemDoubleClicked, this,
            &CMainFrame::onFavoriteActivated);
    connect(m_mountedList, &CContainerList::rightClicked, this,
            [this](QTreeWidgetItem* item, const QPoint& at) {
                showContextMenu(m_mountedList, item, at);
            });
    connect(m_favoritesList, &CContainerList::rightClicked, this,
            [this](QTreeWidgetItem* item, const QPoint& at) {
                showContextMenu(m_favoritesList, item, at);
            });

    // What to do first, while a list is empty.
    m_favoritesList->setEmptyHint("No favorite containers yet.\r\nCreate one with \"Create "
                                  "container...\" or drop a container file (.qvc) here to add it.");
    m_mountedList->setEmptyHint("No disk is mounted.\r\nDouble-click a favorite, use "
                                "\"Mount...\" or drop a container file (.qvc) here.");
    // The window moves when dragged by its own area (the gaps and the disk panel), as by its
    // title bar.
    central->installEventFilter(this);
    m_infoPanel->installEventFilter(this);

    // Any single file dropped on the mounted list is mounted. The favourites list takes only files
    // that are not yet favourites.
    m_mountedList->setDropHandler([](const QString&) { return true; },
                                  [this](const QString& file) { mountContainerFile(file); });
    m_favoritesList->setDropHandler(
        [this](const QString& file) { return !m_options.isFavorite(file.toStdString()); },
        [this](const QString& file) { addFavoriteFile(file); });
}

void CMainFrame::start() {
    // Headers come first, so the lists have their five and two columns before rows are added.
    setColumnHeaders();
    refreshDrives();
    buildTray();
    // Both hot keys exist before load runs, and they are registered only after it.
    m_options.addHotKey(
        "HK_UnmountAll", [this] { unmountAllAsk(); }, 0x55, 5);
    m_options.addHotKey(
        "HK_UnmountAllForcibly", [this] { unmountAllForced(); }, 0x47, 5);
    m_options.load();
    registerHotKeys();
    // The protection's descriptor is watched only when it is non-negative. Each read readiness
    // lets the protection process its events.
    if (m_options.protection && m_options.protection->notifyDescriptor() >= 0) {
        m_protectionNotifier = new QSocketNotifier(m_options.protection->notifyDescriptor(),
                                                   QSocketNotifier::Read, this);
        connect(m_protectionNotifier, &QSocketNotifier::activated, this,
                [this] { m_options.protection->processEvents(); });
    }
    applyLanguage();
    m_pollTimer->start();
    m_idleTimer->start();
    // The timers start last, after the first refresh and the loaded options.
    watchRemovableDrives("/proc/self/mountinfo", "/sys");
}

void CMainFrame::setColumnHeaders() {
    m_mountedList->setHeaderLabels({translated("Disk"), translated("Size, MB"),
                                    translated("Location"), translated("Encryption"),
                                    translated("Access")});
    m_favoritesList->setHeaderLabels({translated("Path"), translated("Status")});
}

void CMainFrame::fitColumns() {
    const int width = m_mountedList->viewport()->width();
    int widths[5];
    // Example: a 400-pixel viewport gives 40, 80, 80, 120 and 80.
    for (int column = 0; column < 5; ++column)
        widths[column] = width * MountedShares[column] / 100;
    // The disk's image and "X:\" need more than a tenth of a narrow window: the encryption
    // column, the widest, gives what is missing.
    const int diskNeeds = m_mountedList->iconSize().width() +
                          m_mountedList->fontMetrics().horizontalAdvance("W:\\") + 24;
    // Take a 24-pixel icon and a 20-pixel text advance: the disk column needs 68. At 400 pixels it
    // gets 68 and the encryption column drops from 120 to 92, so the sum stays 400.
    if (widths[0] < diskNeeds) {
        widths[3] -= diskNeeds - widths[0];
        widths[0] = diskNeeds;
    }
    for (int column = 0; column < 5; ++column)
        m_mountedList->setColumnWidth(column, widths[column]);
    for (int column = 0; column < 2; ++column)
        m_favoritesList->setColumnWidth(column, width * FavoriteShares[column] / 100);
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    fitColumns();
}

void CMainFrame::keyPressEvent(QKeyEvent* event) {
    // Escape that no shortcut took (an inactive window) still hides, and goes no further.
    if (event->key() == Qt::Key_Escape) {
        hideToTray();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
        (watched == centralWidget() || watched == m_infoPanel)) {
        // A hook in m_systemMove replaces the platform move. The press is consumed only when a
        // move started; otherwise it goes on as usual.
        if (m_systemMove ? m_systemMove()
                         : (windowHandle() != nullptr && windowHandle()->startSystemMove()))
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::customEvent(QEvent* event) {
    // Only the pane-resize event is handled; other custom events are dropped here.
    if (event->type() == PaneResizedEvent)
        handleWindowMessage(MessagePaneResized);
}

void CMainFrame::handleWindowMessage(unsigned message) {
    switch (message) {
    case MessageShowWindow:
        showInterface();
        break;
    case MessageServiceStopped:
        // The helper service is going away: end without unmounting, disks stay mounted.
        m_unmountOnQuit = false;
        emit quitRequested(0);
        break;
    case MessageOpenContainers:
        openRequestedContainers();
        break;
    case MessagePaneResized:
        // Refits only when the favourites pane's height differs from the last one seen; other pane
        // resizes are skipped.
        if (m_favoritesPane->height() != m_upperHeight) {
            m_upperHeight = m_favoritesPane->height();
            fitColumns();
        }
        break;
    default:
        break;
    }
}

void CMainFrame::refreshDrives() {
    const int selected = selectedMountedRow();
    // The selection is remembered by the disk's text, not its row, so it follows the disk if the
    // order changes.
    const QString selectedDisk =
        selected >= 0 ? m_mountedList->topLevelItem(selected)->text(0) : QString();
    m_rows = QuorlinCore::listMountedDisks(m_control);
    // The signature joins each disk's name, container path and access, in the same format
    // pollDrives builds, so equal strings mean no change.
    m_lastSignature.clear();
    for (const auto& row : m_rows)
        m_lastSignature += row.disk + '\n' + row.containerPath + '\n' + row.access + '\n';

    // Raised while the list is cleared and refilled, so the selection slots ignore the changes
    // this causes.
    m_inSelection = true;
    m_mountedList->clear();
    const QIcon mounted(":/icons/193");
    for (const auto& row : m_rows) {
        auto* item = new QTreeWidgetItem(m_mountedList);
        item->setIcon(0, mounted);
        item->setText(0, QString::fromStdString(row.disk));
        item->setText(1, QString::fromStdString(row.sizeMb));
        item->setText(2, QString::fromStdString(row.location));
        item->setText(3, QString::fromStdString(row.encryption));
        item->setText(4, QString::fromStdString(row.access));
        const QString tip = QString::fromStdString(QuorlinCore::mountedRowTip(row));
        for (int column = 0; column < item->columnCount(); ++column)
            item->setToolTip(column, tip);
        // A disk that is gone leaves nothing selected.
        if (!selectedDisk.isEmpty() && item->text(0) == selectedDisk)
            item->setSelected(true);
    }
    m_inSelection = false;
    showSelectedDisk();
    // Favourites come after m_rows is replaced, because their status and icon depend on it.
    rebuildFavorites();
    updateCommandStates();
    m_sessionWatch->update();
}

void CMainFrame::pollDrives() {
    std::string signature;
    for (const auto& row : QuorlinCore::listMountedDisks(m_control))
        signature += row.disk + '\n' + row.containerPath + '\n' + row.access + '\n';
    // Capacity changes are not in the signature; they reach the panel through showSelectedFigures.
    if (signature != m_lastSignature)
        refreshDrives();
    else
        showSelectedFigures(); // they follow what is written; the status line keeps its text
}

void CMainFrame::showSelectedDisk() {
    // The status line counts all mounted disks; the figures are for the selected one.
    setStatusText(QString::fromStdString(QuorlinCore::mountedStatusText(m_rows.size())));
    showSelectedFigures();
}

void CMainFrame::showSelectedFigures() {
    const char letter = selectedLetter();
    PelkDrive::IDriveInfo* drive =
        letter != 0 && m_control != nullptr ? m_control->getDrive(letter) : nullptr;
    if (drive != nullptr)
        drive->refresh();
    m_infoPanel->fillDiskPanel(drive);
}

void CMainFrame::rebuildFavorites() {
    if (m_favoritesMenu != nullptr) {
        // A favourite's own item may have started this (mount, then refresh).
        discardActions(m_favoritesMenu);
        // Menu item i gets the id IdFavoriteBase + i, which ties it to m_options.favorites[i].
        for (size_t i = 0; i < m_options.favorites.size(); ++i)
            addCommand(m_favoritesMenu, IdFavoriteBase + static_cast<int>(i),
                       m_options.favorites[i].c_str());
        m_favoritesMenu->addSeparator();
        addCommand(m_favoritesMenu, IdOrganizeFavorites, "Organize favorites...");
        // Favourite paths are never translated; the organiser's text is.
        for (QAction* action : m_favoritesMenu->actions()) {
            if (action->data().toInt() == IdOrganizeFavorites)
                action->setText(translated("Organize favorites..."));
        }
    }
    const int selected = selectedFavoriteRow();
    m_inSelection = true;
    m_favoritesList->clear();
    const QIcon images[] = {QIcon(":/icons/155"), QIcon(":/icons/193")};
    for (const auto& row : QuorlinCore::favoriteRows(m_options.favorites, m_rows)) {
        auto* item = new QTreeWidgetItem(m_favoritesList);
        // The second icon marks a favourite whose container is mounted.
        item->setIcon(0, images[row.diskIndex >= 0 ? 1 : 0]);
        item->setText(0, QString::fromStdString(row.path));
        item->setText(1, QString::fromStdString(row.status));
        item->setToolTip(0, item->text(0));
    }
    // The favourite selection is kept by row, and dropped when that row no longer exists.
    if (selected >= 0 && selected < m_favoritesList->topLevelItemCount())
        m_favoritesList->topLevelItem(selected)->setSelected(true);
    m_inSelection = false;
    // refreshDrives calls this as well, so command states are updated twice on a refresh.
    updateCommandStates();
}

bool CMainFrame::isContainerMounted(const std::string& path, int& index) {
    return QuorlinCore::isContainerMounted(m_control, path, index);
}

void CMainFrame::setStatusText(const QString& text) {
    m_status->setText(text);
}

QString CMainFrame::statusText() const {
    return m_status->text();
}

int CMainFrame::selectedMountedRow() const {
    const auto items = m_mountedList->selectedItems();
    // With single selection, the first selected item is the only one; the result is -1 when there
    // is none.
    return items.isEmpty() ? -1 : m_mountedList->indexOfTopLevelItem(items.first());
}

int CMainFrame::selectedFavoriteRow() const {
    const auto items = m_favoritesList->selectedItems();
    return items.isEmpty() ? -1 : m_favoritesList->indexOfTopLevelItem(items.first());
}

QString CMainFrame::selectedContainer() const {
    // A selected favourite wins over a selected mounted disk; with neither, the result is empty.
    const int favorite = selectedFavoriteRow();
    if (favorite >= 0 && favorite < static_cast<int>(m_options.favorites.size()))
        return QString::fromStdString(m_options.favorites[static_cast<size_t>(favorite)]);
    const int disk = selectedMountedRow();
    if (disk >= 0 && disk < static_cast<int>(m_rows.size()))
        return QString::fromStdString(m_rows[static_cast<size_t>(disk)].containerPath);
    return {};
}

char CMainFrame::selectedLetter() const {
    const int row = selectedMountedRow();
    // 0 stands for no selection; otherwise letterOf reads the letter from the disk's text.
    return row < 0 ? 0
                   : QuorlinCore::letterOf(m_mountedList->topLevelItem(row)->text(0).toStdString());
}

void CMainFrame::onMountedSelectionChanged() {
    if (m_inSelection)
        return;
    showSelectedDisk();
    updateCommandStates();
}

void CMainFrame::onFavoriteSelectionChanged() {
    if (m_inSelection)
        return;
    // Raised while the mounted selection is changed here, so onMountedSelectionChanged stays quiet
    // and the panel is updated once, below.
    m_inSelection = true;
    const int row = selectedFavoriteRow();
    int disk = -1;
    // mountedIndexOf gives -1 for a favourite that is not mounted.
    if (row >= 0)
        disk = QuorlinCore::mountedIndexOf(m_rows, m_options.favorites[static_cast<size_t>(row)]);
    // Cleared first, so an unmounted favourite leaves no disk selected and the panel shows none.
    m_mountedList->clearSelection();
    if (disk >= 0 && disk < m_mountedList->topLevelItemCount()) {
        m_mountedList->topLevelItem(disk)->setSelected(true);
        m_mountedList->setCurrentItem(m_mountedList->topLevelItem(disk));
    }
    m_inSelection = false;
    showSelectedDisk();
    updateCommandStates();
}

void CMainFrame::onMountedActivated() {
    explore();
}

void CMainFrame::onFavoriteActivated() {
    const int row = selectedFavoriteRow();
    if (row < 0)
        return;
    const std::string path = m_options.favorites[static_cast<size_t>(row)];
    // A mounted favourite is opened; an unmounted one is mounted.
    if (QuorlinCore::mountedIndexOf(m_rows, path) >= 0)
        explore();
    else
        mountContainerFile(QString::fromStdString(path));
}

void CMainFrame::showInterface() {
    show();
    // A minimized window needs showNormal as well; raise and activate bring it in front of other
    // windows.
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

bool CMainFrame::trayAvailable() const {
    // m_trayAvailable, when it is set, overrides the system's answer.
    return m_trayAvailable.value_or(Desktop::TrayIcon::isAvailable());
}

void CMainFrame::hideToTray() {
    // Without a tray there would be no way back to a hidden window: it goes to the taskbar.
    if (trayAvailable())
        hide();
    else
        showMinimized();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // With minimize-on-close, the close is refused and the window only hides.
    if (m_options.minimizeOnClose) {
        event->ignore();
        hideToTray();
        // A window that vanishes looks like a program that ended: said once per run.
        if (trayAvailable() && !m_toldAboutTray) {
            m_toldAboutTray = true;
            // Counted even when no tray icon exists to show the message.
            ++m_trayNotices;
            if (m_tray != nullptr)
                m_tray->showMessage(
                    "Quorlin",
                    QString::fromStdString(translate(
                        "Quorlin keeps running in the tray. Double-click its icon to show the "
                        "window; choose \"Quit\" in its menu to end it.")));
        }
        return;
    }
    // Declining, or a failed unmount, keeps the window open.
    if (!quitSequence()) {
        event->ignore();
        return;
    }
    // Accepted only after quitSequence succeeds; quitRequested(0) asks the owner to end the
    // program.
    event->accept();
    emit quitRequested(0);
}

bool CMainFrame::quitSequence() {
    std::string question = translate("Are you sure to quit?");
    // Refreshed first, so the question lists the disks that are mounted right now.
    refreshDrives();
    if (!m_rows.empty())
        question += translate("\nAll containers will be unmounted") + listOfDisks();
    if (PelkUtilities::messageBox(this, question, translate("Warning"),
                                  PelkUtilities::MbYesNo | PelkUtilities::MbIconExclamation) !=
        PelkUtilities::IdYes)
        return false;
    // An ordinary unmount is tried first. Only if it fails is the person asked to force it, with
    // the programs using each disk listed. With m_unmountOnQuit cleared, or no control, the disks
    // stay mounted.
    if (m_unmountOnQuit && m_control != nullptr && !m_control->unmountAll(false)) {
        if (PelkUtilities::messageBox(
                this,
                translate("Some disks are used. Do you want to forcibly unmount disks ?") +
                    programsOnDisks(mountedLetters()),
                translate("Warning"), PelkUtilities::MbYesNo | PelkUtilities::MbIconExclamation) !=
            PelkUtilities::IdYes) {
            // On No, or when the forced unmount fails, the lists are redrawn to show what is still
            // mounted, and quitting stops.
            refreshDrives();
            return false;
        }
        if (!m_control->unmountAll(true)) {
            refreshDrives();
            return false;
        }
    }
    return true;
}

void CMainFrame::onSessionEnding() {
    // Nothing is asked at session end: a normal unmount runs, then a forced one if it fails, and
    // the forced one's result is not checked.
    if (m_control == nullptr || QuorlinCore::listMountedDisks(m_control).empty())
        return;
    if (!m_control->unmountAll(false))
        m_control->unmountAll(true);
}

void CMainFrame::buildTray() {
    // Built once; later calls only set the icon, tip and menu again and show it.
    if (m_tray == nullptr) {
        m_tray = new Desktop::TrayIcon(this);
        m_trayMenu = new QMenu(this);
        connect(m_trayMenu, &QMenu::aboutToShow, this, [this] {
            // Built afresh each time, so its texts and states are current.
            QMenu* fresh = buildMenu(MenuTray, nullptr);
            discardActions(m_trayMenu);
            for (QAction* action : fresh->actions()) {
                // Reparented before fresh is deleted; otherwise deleting fresh would delete them
                // too.
                action->setParent(m_trayMenu);
                m_trayMenu->addAction(action);
            }
            m_trayMenu->setDefaultAction(fresh->defaultAction());
            delete fresh;
        });
        connect(m_tray, &Desktop::TrayIcon::doubleClicked, this, &CMainFrame::showInterface);
    }
    m_tray->setIcon(QIcon(":/icons/156"));
    m_tray->setToolTip("Quorlin");
    m_tray->setMenu(m_trayMenu);
    m_tray->show();
}

} // namespace QuorlinGui
