// The mount flow and what mounts or unmounts without a command: the explore timer, idle
// unmounting, the start-up list and containers on newly attached removable drives.
#include "frame/CMainFrame.h"
#include "frame/SessionWatch.h"

#include "PelkUtilities/MessageBox.h"
#include "PelkUtilities/Translate.h"
#include "model/MountRequest.h"
#include "model/TranslatedFormat.h"
#include "mount/CMountContainerDlg.h"
#include "ui/IdleTime.h"
#include "ui/RemovableDrives.h"
#include "ui/Shell.h"

#include <QFileInfo>
#include <QTimer>

#include <cstdio>

using PelkUtilities::messageBox;
using PelkUtilities::translate;
namespace mb = PelkUtilities;

namespace QuorlinGui {

using QuorlinCore::withArgument;

namespace {

// Delay between a mount dialog closing and the new disk's folder being opened; the explore timer
// fires only once per start.
constexpr int ExploreMilliseconds = 3000; // timer 55192
constexpr int StartupMilliseconds = 1000; // timer 78778
constexpr int IdleMilliseconds = 60000;   // timer 78779

// The timer is parented to `parent`, so Qt deletes it along with that object; it is created
// stopped.
QTimer* timer(QObject* parent, int milliseconds, bool singleShot) {
    auto* result = new QTimer(parent);
    result->setInterval(milliseconds);
    result->setSingleShot(singleShot);
    return result;
}

} // namespace

// Must run before any method below that reaches the timer pointers, since they are used without
// null checks. The idle timer repeats every minute, while the explore and startup timers fire once
// per start. `m_idleClock` reads the desktop's input idle time until `setIdleClock` replaces it.
void CMainFrame::buildMountTimers() {
    m_exploreTimer = timer(this, ExploreMilliseconds, true);
    connect(m_exploreTimer, &QTimer::timeout, this, &CMainFrame::onExploreTimer);
    m_idleTimer = timer(this, IdleMilliseconds, false);
    connect(m_idleTimer, &QTimer::timeout, this, &CMainFrame::onIdleTick);
    m_startupTimer = timer(this, StartupMilliseconds, true);
    connect(m_startupTimer, &QTimer::timeout, this, &CMainFrame::mountStartupList);
    m_idleClock = [] { return Desktop::millisecondsSinceLastInput(); };
}

// Checks the container first: Missing shows an error, InUse offers a read-only mount and Free goes
// on. It then runs the modal mount dialog. Returns true only when that dialog was accepted and the
// disk mounted.
bool CMainFrame::mountContainerFile(const QString& path) {
    if (m_control == nullptr)
        return false;
    // An empty path stays an empty string and is not resolved by `QFileInfo`.
    const std::string file =
        path.isEmpty() ? std::string() : QFileInfo(path).absoluteFilePath().toStdString();
    bool readOnlyPreset = false;
    switch (QuorlinCore::probeContainer(file)) {
    case QuorlinCore::ContainerAccess::Missing:
        messageBox(this, withArgument("Invalid container path:\n%s", path.toStdString()),
                   translate("Error"), mb::MbOk | mb::MbIconError);
        return false;
    case QuorlinCore::ContainerAccess::InUse:
        // Any answer other than Yes, such as No or closing the box, cancels the mount.
        if (messageBox(this,
                       withArgument("Container \"%s\" is already used\nDo you want to mount it "
                                    "as read-only ?",
                                    file),
                       translate("Error"), mb::MbYesNo | mb::MbIconExclamation) != mb::IdYes)
            return false;
        readOnlyPreset = true;
        break;
    case QuorlinCore::ContainerAccess::Free:
        break;
    }

    CMountContainerDlg dialog(*m_control, this);
    dialog.setContainerPath(QString::fromStdString(file));
    dialog.setReadOnlyPreset(readOnlyPreset);
    dialog.setExplore(m_exploreAfterMount);
    dialog.setAllowKeyfiles(m_options.allowSecretKeyFiles);
    if (dialog.doModal() != QDialog::Accepted)
        return false;
    // After a failed mount the last mounted letter is some other disk: nothing to show.
    if (dialog.mounted() && dialog.explore() && !m_exploreTimer->isActive())
        m_exploreTimer->start();
    // Only a file that is not yet a favourite is added; it is then saved and the favourites menu
    // is rebuilt.
    if (dialog.mounted() && m_options.autoAddFavorite && !m_options.isFavorite(file)) {
        m_options.addFavorite(file);
        m_options.save();
        rebuildFavorites();
    }
    // Runs for every accepted dialog, whether or not the disk mounted.
    refreshDrives();
    return dialog.mounted();
}

// Does nothing when there is no control, the last letter is 0, the letter has no drive or the
// drive has no folder.
void CMainFrame::onExploreTimer() {
    m_exploreTimer->stop();
    const char letter = m_control != nullptr ? m_control->getLastMountedLetter() : 0;
    PelkDrive::IDriveInfo* drive = letter != 0 ? m_control->getDrive(letter) : nullptr;
    if (drive != nullptr && drive->getFolderPath() != nullptr)
        exploreFolder(QString::fromUtf8(drive->getFolderPath()));
}

bool CMainFrame::exploreTimerActive() const {
    return m_exploreTimer->isActive();
}

void CMainFrame::setIdleClock(tIdleClock clock) {
    m_idleClock = std::move(clock);
}

// Called each minute. `idleUnmountDue` judges the settings against the clock's idle milliseconds,
// and the Idle reason leaves disks that are in use mounted.
void CMainFrame::onIdleTick() {
    if (m_control == nullptr ||
        !QuorlinCore::idleUnmountDue(m_options.autoUnmount, m_options.autoUnmountIdlePeriod,
                                     m_idleClock()))
        return;
    m_sessionWatch->unmountAutomatically(CSessionWatch::Reason::Idle);
}

// An empty start-up list starts no timer, so `mountStartupList` never runs.
void CMainFrame::mountStartupListLater() {
    if (!m_options.startups.empty())
        m_startupTimer->start();
}

bool CMainFrame::startupTimerActive() const {
    return m_startupTimer->isActive();
}

void CMainFrame::mountStartupList() {
    m_startupTimer->stop();
    const std::vector<std::string> paths = m_options.startups; // a dialog may change the list
    // The paths are mounted one after another, each in its own modal flow; a failed or cancelled
    // one does not stop the rest.
    for (const std::string& path : paths)
        mountContainerFile(QString::fromStdString(path));
}

void CMainFrame::watchRemovableDrives(const std::string& mountInfoPath,
                                      const std::string& sysRoot) {
    // The old watcher is deleted first, so only one watcher is ever connected to
    // `onVolumeArrived`.
    delete m_driveWatcher;
    m_driveWatcher = new Desktop::RemovableDriveWatcher(this, mountInfoPath, sysRoot);
    connect(m_driveWatcher, &Desktop::RemovableDriveWatcher::driveArrived, this,
            &CMainFrame::onVolumeArrived);
}

void CMainFrame::onVolumeArrived(const QString& root) {
    if (!m_options.scanFlashDrive)
        return;
    // Only the names are read: nothing on the drive is opened or run before the user agrees.
    const std::string container = QuorlinCore::containerOnDrive(root.toStdString());
    // An empty result means the drive holds no container to offer.
    if (container.empty())
        return;
    // Opening the folder is forced for this mount only; the user's setting is put back once the
    // modal flow has returned.
    const bool explore = m_exploreAfterMount;
    m_exploreAfterMount = true;
    mountContainerFile(QString::fromStdString(container));
    m_exploreAfterMount = explore;
}

} // namespace QuorlinGui
