// The creation wizard's pages for each kind of container, and the builder's dialog creating
// one on a private system (needs root and /dev/fuse like the end-to-end tests).
#include "ContainerCreation.h"
#include "CreationControls.h"
#include "CreationWizard.h"
#include "Screenshots.h"

#include "PelkUtilities/IPelkFactory.h"
#include "PelkUtilities/MessageBox.h"
#include "drivecontrol/Corvend.h"
#include "testsupport/PrivateSystem.h"
#include "ui/ControlId.h"
#include "ui/Dialogs.h"

#include <cerrno>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

using Desktop::Screenshots::Camera;
using namespace PelkCreation;

namespace {

// 1048576 bytes is 1024 × 1024. The flash drive below uses it for its free space (7580 MiB).
constexpr uint64_t MiB = 1048576;

// Searches only the page now shown, so a control on a page not yet reached is not found and comes
// back null.
template <typename T = QWidget> T* control(PelkWizard::CWizard& wizard, int id) {
    return Desktop::findControl<T>(wizard.page(wizard.currentIndex()), id);
}

// The size field is a combo with an editable text, so combos are tried first; a line edit is the
// fallback. An id found as neither is skipped without a sound.
void fill(PelkWizard::CWizard& wizard, int id, const char* text) {
    if (auto* combo = control<QComboBox>(wizard, id))
        combo->setEditText(text);
    else if (auto* edit = control<QLineEdit>(wizard, id))
        edit->setText(text);
}

// Answers the checks' questions so the pages move on even where the disk says no.
tDiskQueries roomyDisk() {
    // Every query is set, including folderAccess, so none of them reaches this machine. The
    // pictured folders need not exist here.
    tDiskQueries disk;
    // 1u << 30 is 1073741824 bytes (1024 MB), room for the 64 MB and default 650 MB sizes used
    // below.
    disk.freeBytes = [](const std::string&) { return std::optional<uint64_t>(1u << 30); };
    disk.fileSystemName = [](const std::string&) { return std::string("EXT4"); };
    disk.isMounted = [](const std::string&) { return false; };
    disk.folderAccess = [](const std::string&) { return 0; }; // the pictured folders exist
    return disk;
}

// Each call builds a fresh wizard over the shared handler and walks all four pages. Every next()
// runs the page's checks, which pass only because the handler's disk queries are roomyDisk's.
void shootPages(Camera& camera, tWzdInterface& handler, int kind, const char* path,
                const char* prefix) {
    std::unique_ptr<PelkWizard::CWizard> wizard = buildCreationWizard(handler);
    wizard->show();
    control<QAbstractButton>(*wizard, kind)->click();
    if (path != nullptr)
        fill(*wizard, IdPath, path);
    // Only the file container keeps the default 650; the subcontainer and RAM pictures show 64 MB.
    if (kind != IdFileContainer)
        fill(*wizard, IdSize, "64");
    const QString name = prefix;
    camera.shoot(wizard.get(), name + "-location");
    wizard->next();
    fill(*wizard, IdPassword, "a long password");
    fill(*wizard, IdConfirmation, "a long password");
    camera.shoot(wizard.get(), name + "-security");
    wizard->next();
    camera.shoot(wizard.get(), name + "-options");
    wizard->next();
    camera.shoot(wizard.get(), name + "-filesystem");
    // The wizard dies when this returns, while the handler lives on for the next call. So the
    // passwords are overwritten and the dangling wizard pointer is cleared here.
    handler.wipeSecrets();
    handler.setWizard(nullptr);
}

} // namespace

QUORLIN_SCREENSHOT(creation_pages) {
    tWzdInterface handler;
    handler.setDiskQueries(roomyDisk());
    // Weak passwords refused and secret keyfiles allowed, so the keyfile field appears on the
    // first two security pictures. The RAM run turns keyfiles off.
    handler.setSettings({false, true});
    shootPages(camera, handler, IdFileContainer, "/home/user/Documents/private.qvc",
               "creation-file");
    shootPages(camera, handler, IdHiddenSubcontainer, "/home/user/Documents/private.qvc",
               "creation-subcontainer");
    handler.setSettings({false, false});
    shootPages(camera, handler, IdRamContainer, nullptr, "creation-ram");

    // "None" on the security page: the warning that nothing will be encrypted.
    {
        std::unique_ptr<PelkWizard::CWizard> wizard = buildCreationWizard(handler);
        wizard->show();
        control<QAbstractButton>(*wizard, IdFileContainer)->click();
        fill(*wizard, IdPath, "/home/user/Documents/plain.qvc");
        // No size is typed, so the default 650 passes against roomyDisk.
        wizard->next();
        // Index 0 of the algorithm list is the None entry, the one that shows the no-encryption
        // warning.
        if (auto* algorithm = control<QComboBox>(*wizard, IdAlgorithm))
            algorithm->setCurrentIndex(0);
        camera.shoot(wizard.get(), "creation-file-security-none");
        handler.setWizard(nullptr);
    }

    // Set before the wizard is built so the first page starts on the drive. It is cleared at the
    // end so later runs start plainly.
    handler.setFlashDrive(tFlashDrive{"/media/user/STICK", 7580 * MiB});
    std::unique_ptr<PelkWizard::CWizard> wizard = buildCreationWizard(handler);
    wizard->show();
    camera.shoot(wizard.get(), "creation-flash-location");
    handler.setWizard(nullptr);
    handler.setFlashDrive(std::nullopt);
}

// The first page's folder checks as the person meets them: the message over the wizard.
QUORLIN_SCREENSHOT(creation_folder_errors) {
    // The failures must appear as real dialogs so the camera can picture them.
    Desktop::installWidgetMessageBoxes();
    const struct {
        const char* name;
        const char* path;
        int error; // what the folder query answers
    } cases[] = {
        {"creation-folder-missing", "/home/user/Dokuments/private.qvc", ENOENT},
        {"creation-folder-unwritable", "/srv/archive/private.qvc", EACCES},
    };
    for (const auto& c : cases) {
        tWzdInterface handler;
        tDiskQueries disk = roomyDisk();
        // Only the folder query fails; size and free space stay valid, so the folder step is the
        // one refused.
        disk.folderAccess = [error = c.error](const std::string&) { return error; };
        handler.setDiskQueries(disk);
        std::unique_ptr<PelkWizard::CWizard> wizard = buildCreationWizard(handler);
        wizard->show();
        fill(*wizard, IdPath, c.path);
        fill(*wizard, IdSize, "650");
        // Queued before next(), whose message box is modal and holds next() until closed. The
        // callback pictures that box and accepts it, so next() returns with the wizard still on
        // the first page.
        Desktop::Screenshots::later([&camera, name = QString(c.name)] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                camera.shoot(box, name);
                static_cast<QDialog*>(box)->accept();
            }
        });
        wizard->next();
        handler.setWizard(nullptr);
    }
    // An empty responder replaces the one the message boxes were given for this test.
    PelkUtilities::setMessageBoxResponder({});
}

// A real creation: the builder's dialog while it fills the new container and when done.
QUORLIN_SCREENSHOT(creation_builder) {
    // Without the private system's needs (root, /dev/fuse) the builder picture is skipped, not
    // failed.
    if (!TestSupport::PrivateSystem::missing().empty())
        return;
    TestSupport::PrivateSystem system(QUORLIN_SERVICE_PATH, QUORLIN_PELKDRIVE_PATH);
    if (!system.boot())
        return;
    // Every message box is answered OK at once, so none waits for a person.
    PelkUtilities::setMessageBoxResponder([](PelkUtilities::HWND, const std::string&,
                                             const std::string&,
                                             unsigned) { return int(PelkUtilities::IdOk); });
    PelkContainers::tCreationEnvironment environment;
    // The factory's builder does the real creation here.
    environment.createBuilder = [] { return getPelkFactory()->createBuilder(); };
    PelkContainers::setCreationEnvironment(std::move(environment));

    tWzdInterface handler;
    std::unique_ptr<PelkWizard::CWizard> wizard = buildCreationWizard(handler);
    wizard->show();
    fill(*wizard, IdPath, (system.host().root() + "/shown.qvc").c_str());
    fill(*wizard, IdSize, "48");
    wizard->next();
    fill(*wizard, IdPassword, "a long password");
    fill(*wizard, IdConfirmation, "a long password");
    wizard->next();
    wizard->next();

    // The zero interval polls on every pass of the event loop while finish() runs. The builder
    // window is found by its title and its button with id 1. While that button is disabled the
    // creation is running and is pictured once; enabled means done, which is pictured and then
    // closed by a click.
    bool shotRunning = false;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible() || window->windowTitle() != "Creating container...")
                continue;
            auto* ok = Desktop::findControl<QPushButton>(window, 1);
            if (ok == nullptr)
                continue;
            if (ok->isEnabled()) {
                poll.stop();
                camera.shoot(window, "creation-builder-done");
                ok->click();
            } else if (!shotRunning) {
                shotRunning = true;
                camera.shoot(window, "creation-builder-running");
            }
        }
    });
    poll.start();
    wizard->finish();
    handler.setWizard(nullptr);
    // Containers the creation mounted are unmounted, since mounting after creation is on by
    // default.
    getPelkDriveControl()->unmountAll(true);
}
