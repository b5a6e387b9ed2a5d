// Every page of the options dialog, filled as a person who uses it might have set it.
#include "CWizard.h"
#include "Screenshots.h"
#include "options/tOptionsInterface.h"
#include "settings/tOptions.h"
#include "win32/Profile.h"

#include <QTabWidget>

#include <cstdlib>

QUORLIN_SCREENSHOT(options_pages) {
    // The pages only read the settings: nothing is stored while they are drawn.
    Win32::SetRegistryKey(QuorlinCore::CompanyKey);
    Win32::SetProfileName("Quorlin");
    QuorlinCore::tOptions options;
    options.addHotKey("HK_UnmountAll", {}, 0x55, 5)->enabled = true;
    options.addHotKey("HK_UnmountAllForcibly", {}, 0x47, 5);
    options.runAtWindowsStart = true;
    options.startups = {"/home/anna/Documents.qvc", "/home/anna/Projects/Projects.qvc",
                        "/media/anna/BACKUP/Photos archive.qvc"};
    options.autoUnmount = true;
    options.autoUnmountIdlePeriod = 15;
    options.allowSecretKeyFiles = true;
    options.unmountOnLock = true;

    QuorlinGui::tOptionsInterface handler(options);
    handler.setDesktopSupport(true, true); // a desktop that has it all
    const auto dialog = handler.createDialog(nullptr);
    dialog->show();
    const char* names[] = {"options-general", "options-startup", "options-security",
                           "options-hotkeys", "options-flashdrive"};
    for (int i = 0; i < dialog->pageCount(); ++i) {
        dialog->findChild<QTabWidget*>()->setCurrentIndex(i);
        camera.shoot(dialog.get(), names[i]);
    }
    dialog->close();

    // A desktop without an idle clock or global hot keys: the pages say so.
    QuorlinGui::tOptionsInterface bare(options);
    bare.setDesktopSupport(false, false);
    const auto bareDialog = bare.createDialog(nullptr);
    bareDialog->show();
    const std::pair<int, const char*> unavailable[] = {{2, "options-security-unavailable"},
                                                       {3, "options-hotkeys-unavailable"}};
    for (const auto& [page, name] : unavailable) {
        bareDialog->findChild<QTabWidget*>()->setCurrentIndex(page);
        camera.shoot(bareDialog.get(), name);
    }
}
