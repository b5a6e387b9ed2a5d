// Quorlin, the desktop program.
#include "app/CGuiAppApp.h"
#include "app/SettingsRepairNotice.h"

#include "ui/Dialogs.h"

#include <QApplication>
#include <sys/prctl.h>

int main(int argc, char* argv[]) {
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); // no core or debugger reads a password (as in quorlin)
    QApplication application(argc, argv);
    application.setApplicationName("Quorlin");
    application.setApplicationVersion("1.3.1");
    application.setDesktopFileName("quorlin");
    // Closing the window hides it in the tray; the program ends through Quit.
    application.setQuitOnLastWindowClosed(false);
    Desktop::installWidgetMessageBoxes();
    QuorlinGui::installSettingsRepairNotice();

    std::vector<std::string> arguments(argv + 1, argv + argc);
    QuorlinGui::CGuiAppApp app(arguments);
    if (!app.InitInstance())
        return 0;
    return app.ExitInstance(application.exec());
}
