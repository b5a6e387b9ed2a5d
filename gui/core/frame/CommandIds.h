// The main window's command, menu, control and message numbers.
#pragma once

namespace QuorlinGui {

enum CommandId : int {
    IdCreateContainer = 32775,
    IdCreateFlashContainer = 32823,
    IdEditContainer = 32803,
    IdBackupHeader = 32816,
    IdRestoreHeader = 32817,
    IdQuit = 32811,
    IdExplore = 32794,
    IdFormat = 32796,
    IdDefragment = 32799,
    IdProperties = 32802,
    IdAddToFavorites = 32814,
    IdMount = 32774,
    IdUnmount = 32772,
    IdUnmountAll = 32782,
    IdOrganizeFavorites = 32826,
    IdEncryptFile = 32808,
    IdDecryptFile = 32809,
    IdTextEncrypter = 32825,
    IdPasswordsGenerator = 32824,
    IdWipeManager = 32827,
    IdOptions = 32810,
    IdHelpContents = 32804,
    IdOnlineTutorial = 32818,
    IdMorvaneOnline = 32819,
    IdAbout = 57664,
    IdShowInterface = 32792,
    IdMountFavorite = 32830,
    IdRemoveFavorite = 32829,
    IdClearFavorites = 32831,
    IdAddFavoriteFile = 32832,
    IdCopyPath = 32840, // the folder of the selected disk to the clipboard
    IdRefresh = 32841,  // F5: the lists and the disk panel read afresh
    IdFavoriteBase = 50000,
    IdLanguageBase = 60000,
};

enum MenuId : int {
    MenuMain = 16,
    MenuDisk = 133,
    MenuTray = 134,
    MenuMountedEmpty = 135,
    MenuFavorite = 136,
    MenuFavoritesEmpty = 137,
};

enum ControlIdNumber : int {
    ControlMountedList = 1010,
    ControlFavoritesList = 1011,
    ControlInfoPanel = 1057,
    ControlToolbar = 134,
    ControlStatusPane = 102,
};

enum WindowMessage : unsigned {
    MessageShowWindow = 2025,
    MessageOpenContainers = 2026, // a second start hands its containers over (COpenRequests)
    MessageServiceStopped = 10201,
    MessageTrayCallback = 2024,
    MessagePaneResized = 89126,
};

constexpr char MainWindowTitle[] = " Quorlin 1.3.1";

} // namespace QuorlinGui
