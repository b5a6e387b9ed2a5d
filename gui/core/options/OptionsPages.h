// The five pages of the options dialog: their order, titles, icons and controls with their ids.
// The pages only build controls; reading and writing them is tOptionsInterface's.
#pragma once

#include "CWizardPage.h"

namespace QuorlinGui::OptionsPages {

enum PageIndex { General = 0, Startup = 1, Security = 2, HotKeys = 3, FlashDrive = 4, Count = 5 };

// Page 0.
constexpr int IdMinimizeOnClose = 1030;
constexpr int IdAutoAddFavorite = 1032;
constexpr int IdProtectContainers = 1033;
// Page 1.
constexpr int IdRunAtStart = 1031;
constexpr int IdStartupGroup = 1033;
constexpr int IdStartupList = 1032;
constexpr int IdAddStartup = 1028;
constexpr int IdRemoveStartup = 1029;
constexpr int IdRemoveAllStartups = 1030;
// Page 2.
constexpr int IdAllowSecretKeyFiles = 1036;
constexpr int IdAllowWeakPasswords = 1037;
constexpr int IdAutoUnmount = 1039;
constexpr int IdIdlePeriodLabel = 1040;
constexpr int IdIdlePeriod = 1009;
constexpr int IdIdleUnavailable = 1048; // shown where the desktop tells no idle time
constexpr int IdUnmountOnLock = 1045;
constexpr int IdUnmountOnSleep = 1046;
constexpr int IdForcedNote = 1047;
constexpr int IdlePeriodMin = 1; // minutes
constexpr int IdlePeriodMax = 999999;
// Page 3.
constexpr int IdUnmountAllEnabled = 1041;
constexpr int IdUnmountAllForciblyEnabled = 1042;
constexpr int IdUnmountAllKey = 1043;
constexpr int IdUnmountAllForciblyKey = 1044;
constexpr int IdHotKeysUnavailable = 1049; // shown where the desktop offers no global hot keys
// Page 4.
constexpr int IdScanFlashDrive = 1066;

struct tPageInfo {
    int dialogId;
    const char* title; // English; translated when the page is added
    int iconId;        // ":/icons/<id>"
    PelkWizard::CWizardPage::tBuild build;
};

const tPageInfo& page(int index);

// Registers the pages' icons (they live in a static library).
void initIcons();

} // namespace QuorlinGui::OptionsPages
