// The main window's menus: the menu bar, the toolbar, the tray and context menus, and which
// command is available when.
#include "frame/CMainFrame.h"

#include "PelkUtilities/Translate.h"
#include "app/LanguageAccess.h"
#include "frame/CContainerList.h"
#include "shared/StoreKind.h"
#include "ui/ControlId.h"

#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

namespace QuorlinGui {

namespace {

// The English text an item was made from, so that a new language translates it afresh.
constexpr char EnglishText[] = "englishText";

using tMenuItems = std::vector<std::pair<int, const char*>>;
// Id 0 marks a separator entry, whose text is null. It also serves as "no command":
// updateCommandStates skips items whose data reads 0, and defaultItemOf returns 0 for a menu
// without a default.
constexpr int Separator = 0;

// Each pair is a command id and its English text. makeMenu keeps the text on the action so that
// retranslateMenuBar can translate it again.
const tMenuItems ContainersMenu = {
    {IdCreateContainer, "Create container..."},
    {IdCreateFlashContainer, "Create flash drive container..."},
    {Separator, nullptr},
    {IdMount, "Mount..."},
    {IdEditContainer, "Edit container..."},
    {IdBackupHeader, "Backup container header..."},
    {IdRestoreHeader, "Restore container header..."},
    {Separator, nullptr},
    {IdQuit, "Quit"},
};

const tMenuItems DiskMenu = {
    {IdUnmount, "Unmount..."},
    {IdUnmountAll, "Unmount all..."},
    {Separator, nullptr},
    {IdExplore, "Explore"},
    {IdFormat, "Format..."},
    {IdDefragment, "Defragment..."},
    {IdProperties, "Properties..."},
    {IdCopyPath, "Copy path"},
    {Separator, nullptr},
    {IdAddToFavorites, "Add to favorites"},
};

const tMenuItems ToolsMenu = {
    {IdEncryptFile, "Encrypt file..."},
    {IdDecryptFile, "Decrypt file..."},
    {IdTextEncrypter, "Text encrypter..."},
    {IdPasswordsGenerator, "Passwords generator..."},
    {IdWipeManager, "Wipe manager..."},
    {Separator, nullptr},
    {IdOptions, "Options..."},
};

const tMenuItems HelpMenu = {
    {IdHelpContents, "Contents..."},
    {IdOnlineTutorial, "Online tutorial..."},
    {IdMorvaneOnline, "Morvane online..."},
    {Separator, nullptr},
    {IdAbout, "About..."},
};

// Context menus by number.
const tMenuItems DiskContextMenu = {
    {IdExplore, "Explore"},
    {Separator, nullptr},
    {IdUnmount, "Unmount..."},
    {IdUnmountAll, "Unmount all..."},
    {Separator, nullptr},
    {IdFormat, "Format..."},
    {IdDefragment, "Defragment..."},
    {IdProperties, "Properties..."},
    {IdCopyPath, "Copy path"},
    {Separator, nullptr},
    {IdAddToFavorites, "Add to favorites"},
    {IdRemoveFavorite, "Remove from favorites..."},
    {IdClearFavorites, "Clear favorites list..."},
};

// Tray menu; defaultItemOf makes Show interface its default item.
const tMenuItems TrayContextMenu = {
    {IdShowInterface, "Show interface"}, {Separator, nullptr}, {IdMount, "Mount..."},
    {IdUnmountAll, "Unmount all..."},    {Separator, nullptr}, {IdQuit, "Quit"},
};

// Built by contextMenuFor when the mounted list is right-clicked over its empty area.
const tMenuItems MountedEmptyMenu = {
    {IdCreateContainer, "Create container..."},
    {IdCreateFlashContainer, "Create flash drive container..."},
    {Separator, nullptr},
    {IdMount, "Mount..."},
    {IdUnmountAll, "Unmount all..."},
};

// Used for a favourite that is not mounted. contextMenuFor shows the disk menu instead when the
// favourite's container is mounted.
const tMenuItems FavoriteContextMenu = {
    {IdMountFavorite, "Mount..."},
    {Separator, nullptr},
    {IdRemoveFavorite, "Remove from favorites..."},
    {IdClearFavorites, "Clear favorites list..."},
};

// Also buildMenu's default case, so any menu id it does not name gets this list.
const tMenuItems FavoritesEmptyMenu = {
    {IdAddFavoriteFile, "Add to favorites..."},
    {IdClearFavorites, "Clear favorites list..."},
};

// Gives the command that buildMenu marks as the menu's default action. 0 means none, e.g. for
// MenuMountedEmpty or the favourites' empty-area menu.
int defaultItemOf(int menuId) {
    switch (menuId) {
    case MenuDisk:
        return IdExplore;
    case MenuTray:
        return IdShowInterface;
    case MenuFavorite:
        return IdMountFavorite;
    default:
        return 0;
    }
}

} // namespace

// The id goes into the action's data, which updateCommandStates, buildMenu and contextMenuFor read
// back. The enabled state taken here is only a snapshot; menu-bar menus refresh it on aboutToShow.
// The lambda captures the id by value, so each item dispatches its own command.
void CMainFrame::addCommand(QMenu* menu, int id, const char* english) {
    auto* action = new QAction(QString::fromUtf8(english), menu);
    action->setData(id);
    action->setProperty(EnglishText, QString::fromUtf8(english));
    Desktop::setControlId(action, id);
    action->setEnabled(isCommandEnabled(id));
    connect(action, &QAction::triggered, this, [this, id] { onCommand(id); });
    menu->addAction(action);
}

// The title is stored on the menu's own action as well, so the menu titles also revert to English
// on retranslation. An empty item list gives an empty menu, as for Favorites and Language.
QMenu* CMainFrame::makeMenu(const QString& title, const tMenuItems& items, QWidget* parent) {
    auto* menu = new QMenu(title, parent);
    menu->menuAction()->setProperty(EnglishText, title);
    for (const auto& [id, english] : items) {
        if (id == Separator)
            menu->addSeparator();
        else
            addCommand(menu, id, english);
    }
    return menu;
}

void CMainFrame::buildMenuBar() {
    QMenuBar* bar = menuBar();
    Desktop::setControlId(bar, MenuMain);
    bar->addMenu(makeMenu("Containers", ContainersMenu, bar));
    bar->addMenu(makeMenu("Disk", DiskMenu, bar));
    m_favoritesMenu = makeMenu("Favorites", {}, bar);
    bar->addMenu(m_favoritesMenu);
    // Filled from the language folder when languages are offered.
    m_languageMenu = makeMenu("Language", {}, bar);
    bar->addMenu(m_languageMenu);
    bar->addMenu(makeMenu("Tools", ToolsMenu, bar));
    bar->addMenu(makeMenu("Help", HelpMenu, bar));
    rebuildFavorites();
    translateMenu(bar);
    // Every menu under the bar refreshes its items' enabled states as it opens, because the
    // selection may have changed since the items were made.
    for (QMenu* menu : bar->findChildren<QMenu*>())
        connect(menu, &QMenu::aboutToShow, this, &CMainFrame::updateCommandStates);
}

// Each stored English text is restored, then translateMenu translates it with the current table.
// Actions without the property, such as favourite paths and language names, keep their text;
// applyLanguage refills those afterwards.
void CMainFrame::retranslateMenuBar() {
    // In place: the Language menu that asked for this is still inside its own mouse event, so
    // no menu may be deleted here.
    QMenuBar* bar = menuBar();
    for (QMenu* menu : bar->findChildren<QMenu*>()) {
        // The menu's own action is appended so that its title is restored too.
        const QList<QAction*> actions = menu->actions() << menu->menuAction();
        for (QAction* action : actions) {
            const QVariant english = action->property(EnglishText);
            if (english.isValid())
                action->setText(english.toString());
        }
    }
    translateMenu(bar);
}

// Only actions the menu owns are deleted; an action parented elsewhere is just taken out of the
// menu.
void discardActions(QMenu* menu) {
    // The action that started the rebuild may still be inside its own signal: deleted later.
    for (QAction* action : menu->actions()) {
        menu->removeAction(action);
        if (action->parent() == menu)
            action->deleteLater();
    }
}

// The toolbar is created once. Every later call clears it and refills it, so a language change
// gets freshly translated texts and tips. These texts are translated here directly rather than
// stored in English.
void CMainFrame::buildToolBar() {
    if (m_toolBar == nullptr) {
        m_toolBar = addToolBar("Toolbar");
        Desktop::setControlId(m_toolBar, ControlToolbar);
        m_toolBar->setIconSize(QSize(32, 32));
        m_toolBar->setMovable(false);
        // Words under the pictures: a first start needs no guessing.
        m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    }
    m_toolBar->clear();
    const struct {
        int id;
        const char* icon;
        const char* text;
        const char* tip;
    } buttons[] = {
        {IdCreateContainer, ":/toolbar/create", "Create",
         "Create container...: make a new encrypted container file"},
        {IdMount, ":/toolbar/mount", "Mount",
         "Mount...: open a container file as a disk, with its password"},
        {Separator, nullptr, nullptr, nullptr},
        {IdUnmount, ":/toolbar/unmount", "Unmount",
         "Unmount...: close the selected disk; its files stay in the container"},
        {IdUnmountAll, ":/toolbar/unmountall", "Unmount all",
         "Unmount all...: close every mounted disk"},
    };
    for (const auto& button : buttons) {
        // The separator entry has null texts, so it must be handled before any text is used.
        if (button.id == Separator) {
            m_toolBar->addSeparator();
            continue;
        }
        QAction* action = m_toolBar->addAction(
            QIcon(button.icon), QString::fromStdString(PelkUtilities::translate(button.text)));
        action->setData(button.id);
        Desktop::setControlId(action, button.id);
        action->setToolTip(QString::fromStdString(PelkUtilities::translate(button.tip)));
        // The id is copied out so that the lambda holds an int rather than a reference into the
        // local array, which is gone when this function returns.
        const int id = button.id;
        connect(action, &QAction::triggered, this, [this, id] { onCommand(id); });
    }
    // Toolbar actions are not made by addCommand, so their enabled state is set here.
    updateCommandStates();
}

// Covers the toolbar and the menu-bar menus only. Context menus are built fresh and take their
// states in addCommand. A separator carries no data, so toInt gives 0 and it is skipped.
void CMainFrame::updateCommandStates() {
    auto update = [this](const QList<QAction*>& actions) {
        for (QAction* action : actions) {
            const int id = action->data().toInt();
            if (id != 0)
                action->setEnabled(isCommandEnabled(id));
        }
    };
    if (m_toolBar != nullptr)
        update(m_toolBar->actions());
    for (QMenu* menu : menuBar()->findChildren<QMenu*>())
        update(menu->actions());
}

// Most disk commands need a selected mounted row (negative when none). Any id not listed returns
// true, including favourite and language item ids.
bool CMainFrame::isCommandEnabled(int id) const {
    const int mounted = selectedMountedRow();
    switch (id) {
    case IdExplore:
    case IdFormat:
    case IdUnmount:
    case IdProperties:
    case IdCopyPath:
        return mounted >= 0;
    case IdDefragment:
        return mounted >= 0 && canDefragmentSelected();
    case IdAddToFavorites: {
        if (mounted < 0 || mounted >= static_cast<int>(m_rows.size()))
            return false;
        const auto& row = m_rows[static_cast<size_t>(mounted)];
        // Only a file-backed container with a known path that is not already a favourite can be
        // added.
        return row.locationKind == VDisk::StoreKindFile && !row.containerPath.empty() &&
               !m_options.isFavorite(row.containerPath);
    }
    case IdUnmountAll:
        return !m_rows.empty();
    case IdRemoveFavorite:
        return selectedFavoriteRow() >= 0;
    case IdClearFavorites:
        return !m_options.favorites.empty();
    default:
        return true;
    }
}

// Builds a fresh, untitled context menu each time. The caller owns it; showContextMenu frees it
// when it closes.
QMenu* CMainFrame::buildMenu(int menuId, QWidget* parent) {
    const tMenuItems* items = nullptr;
    switch (menuId) {
    case MenuDisk:
        items = &DiskContextMenu;
        break;
    case MenuTray:
        items = &TrayContextMenu;
        break;
    case MenuMountedEmpty:
        items = &MountedEmptyMenu;
        break;
    case MenuFavorite:
        items = &FavoriteContextMenu;
        break;
    default:
        items = &FavoritesEmptyMenu;
        break;
    }
    QMenu* menu = makeMenu(QString(), *items, parent);
    Desktop::setControlId(menu, menuId);
    for (QAction* action : menu->actions()) {
        // Without the 0 check, a menu with no default would mark its first separator as default,
        // since a separator's data also reads 0.
        if (action->data().toInt() == defaultItemOf(menuId) && defaultItemOf(menuId) != 0)
            menu->setDefaultAction(action);
    }
    translateMenu(menu);
    return menu;
}

// The selection is changed before any menu is built, because isCommandEnabled reads the selected
// rows while addCommand creates the items.
QMenu* CMainFrame::contextMenuFor(CContainerList* list, QTreeWidgetItem* item) {
    // The row under the cursor is the selection from now on (none over the empty area).
    if (item != nullptr)
        list->setCurrentItem(item);
    else
        list->clearSelection();
    // Deletes the items with the given ids, then tidies the separators. For example, the disk menu
    // minus the two favourite-removal items ends "Copy path, separator, Add to favorites".
    auto without = [](QMenu* menu, std::initializer_list<int> ids) {
        for (QAction* action : menu->actions()) {
            for (int id : ids) {
                if (action->data().toInt() == id) {
                    menu->removeAction(action);
                    delete action;
                    break;
                }
            }
        }
        // No separator at either end or twice in a row.
        QAction* previous = nullptr;
        // previous tracks the last kept action. A separator is dropped when it would come first or
        // follow another separator.
        for (QAction* action : menu->actions()) {
            if (action->isSeparator() && (previous == nullptr || previous->isSeparator())) {
                menu->removeAction(action);
                delete action;
                continue;
            }
            previous = action;
        }
        // Removes a separator left at the end.
        if (previous != nullptr && previous->isSeparator()) {
            menu->removeAction(previous);
            delete previous;
        }
        return menu;
    };
    // On the mounted list, a row gets the disk menu without the favourite-removal items, and the
    // empty area gets the creation and mount menu.
    if (list == m_mountedList) {
        if (item == nullptr)
            return buildMenu(MenuMountedEmpty, this);
        return without(buildMenu(MenuDisk, this), {IdRemoveFavorite, IdClearFavorites});
    }
    if (item == nullptr) {
        // Clearing the mounted selection makes the disk commands unavailable, because they read
        // that selection.
        m_mountedList->clearSelection();
        return buildMenu(MenuFavoritesEmpty, this);
    }
    const int row = m_favoritesList->indexOfTopLevelItem(item);
    // A favourites row is mapped to its path. A non-negative result means that container is
    // mounted.
    const int disk =
        row >= 0
            ? QuorlinCore::mountedIndexOf(m_rows, m_options.favorites[static_cast<size_t>(row)])
            : -1;
    if (disk >= 0) {
        // The matching disk is selected, so the disk commands in this menu act on it; Add to
        // favorites is dropped because it is already a favourite.
        m_mountedList->clearSelection();
        m_mountedList->topLevelItem(disk)->setSelected(true);
        return without(buildMenu(MenuDisk, this), {IdAddToFavorites});
    }
    m_mountedList->clearSelection();
    // An unmounted favourite: Mount... goes through IdMountFavorite, which reads the selected
    // favourite row.
    return buildMenu(MenuFavorite, this);
}

void CMainFrame::showContextMenu(CContainerList* list, QTreeWidgetItem* item, const QPoint& at) {
    QMenu* menu = contextMenuFor(list, item);
    // Deletes the freshly built menu once it closes; popup returns at once, so the menu cannot be
    // deleted here.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(at);
}

void CMainFrame::onCommand(int id) {
    // Checked again, because a toolbar button or an item's state may be stale since it was last
    // updated.
    if (!isCommandEnabled(id))
        return;
    // About's number lies among the favourites' (50000 + index): it is not one of them.
    if (id == IdAbout) {
        showAbout();
        return;
    }
    // Favourite items are numbered from IdFavoriteBase and language items from IdLanguageBase up.
    // For example, IdLanguageBase + 2 picks m_languages[2]. An index beyond the current list is
    // ignored.
    if (id >= IdFavoriteBase && id < IdLanguageBase) {
        const size_t index = static_cast<size_t>(id - IdFavoriteBase);
        if (index < m_options.favorites.size())
            mountContainerFile(QString::fromStdString(m_options.favorites[index]));
        return;
    }
    if (id >= IdLanguageBase) {
        const size_t index = static_cast<size_t>(id - IdLanguageBase);
        if (index < m_languages.size())
            chooseLanguage(m_languages[index]);
        return;
    }
    // Tool commands are tried first; when runToolCommand reports the id as handled, the switch
    // below is skipped.
    if (runToolCommand(id))
        return;
    switch (id) {
    case IdOrganizeFavorites:
        organizeFavorites();
        break;
    case IdQuit:
        // Quitting is requested only when quitSequence returns true.
        if (quitSequence())
            emit quitRequested(0);
        break;
    case IdShowInterface:
        showInterface();
        break;
    case IdCreateContainer:
    case IdCreateFlashContainer:
        createContainer(id == IdCreateFlashContainer);
        break;
    case IdMount:
        mountWithFileDialog();
        break;
    case IdMountFavorite: {
        const int row = selectedFavoriteRow();
        if (row >= 0)
            mountContainerFile(
                QString::fromStdString(m_options.favorites[static_cast<size_t>(row)]));
        break;
    }
    case IdUnmount:
        unmountSelected();
        break;
    case IdUnmountAll:
        unmountAllAsk();
        break;
    case IdExplore:
        explore();
        break;
    case IdFormat:
        formatSelected();
        break;
    case IdDefragment:
        defragmentSelected();
        break;
    case IdAddToFavorites:
        addSelectedToFavorites();
        break;
    case IdRemoveFavorite:
        removeSelectedFavorite();
        break;
    case IdClearFavorites:
        clearFavorites();
        break;
    case IdAddFavoriteFile:
        addFavoriteWithFileDialog();
        break;
    case IdOptions:
        showOptions();
        break;
    case IdHelpContents:
    case IdOnlineTutorial:
        openManual(id == IdOnlineTutorial);
        break;
    case IdMorvaneOnline:
        openWebPage();
        break;
    case IdProperties:
        showSelectedProperties();
        break;
    case IdCopyPath:
        copySelectedPath();
        break;
    case IdRefresh:
        refreshDrives();
        break;
    case IdEditContainer:
    case IdBackupHeader:
    case IdRestoreHeader:
        onContainerCommand(id);
        break;
    // Ids with no action, such as separators, do nothing.
    default:
        break;
    }
}

} // namespace QuorlinGui
