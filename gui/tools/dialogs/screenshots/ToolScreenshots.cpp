// The tools' windows as people see them: text encrypter, passwords generator, wipe manager
// with its runner, and a file being encrypted.
#include "Screenshots.h"

#include "CPasswordsGeneratorDlg.h"
#include "CTextEncoderDlg.h"
#include "CWipeManagerDlg.h"
#include "FileCommands.h"
#include "PasswordDialogs.h"
#include "PelkUtilities/MessageBox.h"
#include "ToolControlIds.h"
#include "ui/ControlId.h"
#include "ui/Dialogs.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <random>

using Desktop::Screenshots::Camera;
using namespace PelkToolsUi;

namespace {

// The runner's window itself (its total bar), not a window that owns it.
bool isRunner(QWidget* window) {
    // The bar->window() test turns away a window that merely holds the runner as a child, so only
    // the runner's own top-level window is chosen.
    auto* bar = Desktop::findControl<QProgressBar>(window, 1004);
    return bar != nullptr && bar->window() == window;
}

// Acts once on the first visible top-level window that is ready, looking every 10 ms.
void whenReady(std::function<bool(QWidget*)> ready, std::function<void(QWidget*)> act) {
    // The timer has no parent so it outlives this call. It is served by whatever event loop runs
    // next, such as a modal dialog or the job, and it removes itself with deleteLater after
    // acting.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, ready, act] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && ready(window)) {
                // Stopping before act matters: act may click a button that starts a nested event
                // loop, and a timer still running would fire inside that loop and act a second
                // time.
                timer->stop();
                timer->deleteLater();
                act(window);
                return;
            }
        }
    });
    timer->start(10);
}

void writeNoise(const QString& path, int size) {
    // The fixed seed 5 writes the same bytes on each run, so the screenshots come out alike every
    // time.
    std::mt19937 random(5);
    QByteArray bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() % 64 == 0 ? random() : 'a' + random() % 4);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

} // namespace

QUORLIN_SCREENSHOT(text_encrypter) {
    CTextEncoderDlg dialog;
    Desktop::findControl<QPlainTextEdit>(&dialog, kIdTextSource)
        ->setPlainText("Meet me at the station at noon.\nBring the blue folder.");
    Desktop::findControl<QLineEdit>(&dialog, kIdTextPassword)->setText("password");
    // Encrypting before show puts ciphertext in the result box for the shot.
    dialog.encrypt();
    dialog.show();
    camera.shoot(&dialog, "tools-text-encrypter");
}

QUORLIN_SCREENSHOT(passwords_generator) {
    CPasswordsGeneratorDlg dialog;
    Desktop::findControl<QLineEdit>(&dialog, kIdGenLength)->setText("16");
    dialog.generate();
    dialog.show();
    camera.shoot(&dialog, "tools-passwords-generator");
}

QUORLIN_SCREENSHOT(wipe_manager) {
    // QTemporaryDir removes the folder and its files when the shot ends.
    QTemporaryDir dir;
    const QString folder = dir.filePath("Old letters");
    QDir().mkpath(folder + "/2019");
    writeNoise(folder + "/2019/to the bank.odt", 1536);
    // 3 * 1048576 / 2 = 1572864 bytes, one and a half MiB, next to files of 1536 and 700 bytes, so
    // the listed sizes differ in magnitude.
    writeNoise(folder + "/tax return.pdf", 3 * 1048576 / 2);
    writeNoise(dir.filePath("passwords.txt"), 700);
    CWipeManagerDlg dialog;
    dialog.importDropped({dir.filePath("passwords.txt"), folder});
    dialog.show();
    camera.shoot(&dialog, "tools-wipe-manager");

    // The runner half way through the first file; then OK at the end.
    bool shot = false;
    // Every file passes pass 17 again, so shot limits the picture to the first file. The hook gets
    // no window, so the runner is found among the top-level windows.
    dialog.setWipeHooks({[&](const std::string&, int pass) {
        if (shot || pass != 17)
            return;
        shot = true;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && isRunner(window))
                camera.shoot(window, "tools-wipe-running");
        }
    }});
    // OK is enabled only once the runner has finished. Clicking it then ends the wipe without a
    // person.
    whenReady(
        [](QWidget* w) {
            auto* ok = Desktop::findControl<QPushButton>(w, 1);
            return isRunner(w) && ok && ok->isEnabled();
        },
        [](QWidget* w) { Desktop::findControl<QPushButton>(w, 1)->click(); });
    // Every message box gets 6, so the wipe's confirmation goes ahead. The responder is reset
    // afterwards so later shots see real boxes.
    PelkUtilities::setMessageBoxResponder(
        [](QWidget*, const std::string&, const std::string&, unsigned) { return 6; }); // Yes
    dialog.wipe();
    PelkUtilities::setMessageBoxResponder({});
}

QUORLIN_SCREENSHOT(file_encryption) {
    QTemporaryDir dir;
    // Four MiB makes the job long enough that its bar passes 2, which the shot below waits for.
    writeNoise(dir.filePath("holiday.tar"), 4 * 1048576);
    // The Open chooser gets the source and the Save chooser the .enc destination.
    Desktop::setFileDialogResponder([&dir](const Desktop::tFileDialogRequest& request) {
        return request.kind == Desktop::FileDialogKind::Open ? dir.filePath("holiday.tar")
                                                             : dir.filePath("holiday.tar.enc");
    });
    whenReady([](QWidget* w) { return dynamic_cast<PelkWizard::CChangePasswordDlg*>(w); },
              [&camera](QWidget* w) {
                  for (int id : {PelkWizard::kIdPassword, PelkWizard::kIdConfirmation})
                      Desktop::findControl<QLineEdit>(w, id)->setText("password");
                  camera.shoot(w, "tools-encrypt-password");
                  Desktop::findControl<QPushButton>(w, PelkWizard::kIdDialogOk)->click();
              });
    whenReady(
        [](QWidget* w) {
            // 5008 is the bar of the utility library's progress dialog. The shot waits until the
            // bar reaches 2, so the job is visibly under way.
            auto* bar = Desktop::findControl<QProgressBar>(w, 5008);
            return bar != nullptr && bar->value() >= 2;
        },
        [&camera](QWidget* w) { camera.shoot(w, "tools-encrypting-file"); });
    QWidget window;
    window.resize(500, 300);
    window.show();
    // This runs to the end inside the call. The two whenReady timers act from its dialogs' event
    // loops, so they must be armed before it.
    encryptFileCommand(&window);
    Desktop::setFileDialogResponder({});
}
