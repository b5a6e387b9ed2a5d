// The container properties dialog, its progress window during a cipher change, and both pages
// of the header backup wizard, for people to look at. Runs on a private system instance.
// The container logic first: Qt defines slots as a keyword.
#include "ContainerProperties.h"

#include "Screenshots.h"

#include "CContainerPropertiesDlg.h"
#include "CWizard.h"
#include "ControlIds.h"
#include "PelkUtilities/MessageBox.h"
#include "SecretPrompts.h"
#include "tBackupInterface.h"
#include "testsupport/PrivateSystem.h"
#include "ui/ControlId.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <fstream>

using Desktop::Screenshots::Camera;

namespace {

constexpr char Password[] = "screenshots";

// Runs the command-line program with stdout discarded and stderr passed through. It is true only
// when the program finishes within 120 seconds with exit code 0.
bool quorlin(const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QUORLIN_CLI_PATH, arguments);
    return process.waitForFinished(120000) && process.exitCode() == 0;
}

} // namespace

QUORLIN_SCREENSHOT(container_properties) {
    // missing gives a reason when the private system cannot run. The shots are then skipped with a
    // note rather than reported as an error.
    if (std::string why = TestSupport::PrivateSystem::missing(); !why.empty()) {
        std::printf("screenshots of the properties dialog skipped: %s\n", why.c_str());
        return;
    }
    TestSupport::PrivateSystem system;
    if (!system.boot()) {
        std::fprintf(stderr, "screenshots: the private system did not start\n");
        return;
    }
    const QString root = QString::fromStdString(system.host().root());
    const QString container = root + "/Documents.qvc";
    // Every command below reads the password from this file, and the secret responder gives the
    // same text to the dialog.
    std::ofstream((root + "/password").toStdString()) << Password << "\n";
    // Another disk on Q shows as busy in the letter list.
    if (!quorlin({"create", container, "--size", "64", "--fs", "FAT32", "--cipher", "1",
                  "--no-fill", "--password-file", root + "/password"}) ||
        !quorlin({"create", root + "/Projects.qvc", "--size", "4", "--fs", "FAT", "--no-fill",
                  "--password-file", root + "/password"}) ||
        !quorlin({"mount", root + "/Projects.qvc", "--letter", "Q", "--password-file",
                  root + "/password"}))
        return;
    // Boxes whose flags, masked as shown, equal MbYesNo get Yes, and all others get OK. Save
    // warnings and error boxes therefore never wait for a person.
    PelkUtilities::setMessageBoxResponder(
        [](PelkUtilities::HWND, const std::string&, const std::string&, unsigned flags) {
            return (flags & 0xF) == PelkUtilities::MbYesNo ? int(PelkUtilities::IdYes)
                                                           : int(PelkUtilities::IdOk);
        });
    // Each prompt gets the same password and an empty keyfile.
    QuorlinProperties::setSecretResponder(
        [](const QuorlinProperties::tSecretRequest&, std::string& password, std::string& keyfile) {
            password = Password;
            keyfile.clear();
            return true;
        });

    // Keyfiles are off, so the typed password is the effective password. Documents.qvc has no
    // journal, so initialise goes straight to the password.
    QuorlinProperties::CContainerPropertiesDlg dialog(false);
    if (!dialog.initialise(container))
        return;
    auto* letters = Desktop::findControl<QComboBox>(&dialog, QuorlinProperties::kIdLetterCombo);
    auto* ciphers = Desktop::findControl<QComboBox>(&dialog, QuorlinProperties::kIdAlgorithmCombo);
    // 'M' - 'A' + 1 gives index 13, selected before the first shot.
    letters->setCurrentIndex('M' - 'A' + 1);
    dialog.show();
    camera.shoot(&dialog, "container-properties");
    letters->showPopup();
    // The open popup is its own window, so it is shot through the list view's window.
    camera.shoot(letters->view()->window(), "container-properties-letters");
    letters->hidePopup();

    // "None" with its warning.
    ciphers->setCurrentIndex(0);
    camera.shoot(&dialog, "container-properties-none");
    // The progress window, once it is a little way into the change (its percentage past 0).
    ciphers->setCurrentIndex(7);
    bool shot = false;
    QTimer watch;
    // Scans the top-level windows for the visible progress window, found by its title.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (shot || !window->isVisible() ||
                window->windowTitle() != PelkContainers::CContainerProperties::ProgressTitle)
                continue;
            for (const QLabel* label : window->findChildren<QLabel*>()) {
                // The first label past "0% done" is shot, and shot keeps every later tick from
                // shooting again.
                if (label->text().endsWith("% done") && !label->text().startsWith("0%")) {
                    shot = true;
                    camera.shoot(window, "container-properties-progress");
                    break;
                }
            }
        }
    });
    // With an interval of 0 the timer fires on every pass of the event loop, including passes made
    // while accept is saving.
    watch.start(0);
    // The responders answer the cipher warning and the closing message, so save runs the whole
    // change before this returns.
    dialog.accept();
    watch.stop();
    // Also unmounts Projects.qvc from Q, which the setup mounted.
    quorlin({"unmount-all", "--force"});
}

QUORLIN_SCREENSHOT(header_wizard) {
    const QString folder = QDir::tempPath() + "/quorlin-header-shots";
    QDir().mkpath(folder);
    const QString container = folder + "/Documents.qvc";
    // A 4096-byte file of 'x' only gives the path field an existing file. No header is read from
    // it.
    std::ofstream(container.toStdString()) << std::string(4096, 'x');
    for (const auto mode :
         {QuorlinProperties::tHeaderMode::Backup, QuorlinProperties::tHeaderMode::Restore}) {
        const bool restore = mode == QuorlinProperties::tHeaderMode::Restore;
        // Both modes use the same two pages. The mode only changes titles, shot names and the
        // browse dialogs.
        QuorlinProperties::tBackupInterface handler(mode, false);
        PelkWizard::CWizard wizard(handler, true, handler.pageTitle(0));
        for (int index = 0; index < 2; ++index)
            wizard.addPage(handler.pageTitle(index), [&handler, index](PelkWizard::CWizardPage* p) {
                handler.buildPage(index, p);
            });
        wizard.show();
        Desktop::findControl<QLineEdit>(wizard.page(0), QuorlinProperties::kIdContainerPath)
            ->setText(container);
        camera.shoot(&wizard, restore ? "header-restore-container" : "header-backup-container");
        wizard.next();
        Desktop::findControl<QLineEdit>(wizard.page(1), QuorlinProperties::kIdHeaderPath)
            ->setText(folder + "/backup.hdr");
        camera.shoot(&wizard, restore ? "header-restore-header" : "header-backup-header");
        // Cancelling leaves the wizard without onFinish, so no header is written or restored.
        wizard.cancel();
    }
    // Removes the folder made at the start, with the dummy container in it.
    QDir(folder).removeRecursively();
}
