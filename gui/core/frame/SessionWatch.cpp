/*
 * Unmounts disks without a command and tells the desktop which ones went. When a session watcher
 * is given, its locked and preparing-for-sleep signals lead into `unmountAutomatically`. That
 * method snapshots the mounted disks, unmounts all it can, compares the snapshot with what
 * remains, notifies and emits `unmounted`. `update` takes or releases logind's sleep delay to
 * match what is mounted. It runs again on waking so that the next sleep is delayed too.
 */
#include "frame/SessionWatch.h"

#include "PelkUtilities/DialogHelpers.h"
#include "ui/IdleTime.h"
#include "ui/Notifications.h"
#include "ui/Session.h"

#include <QtGlobal>

namespace QuorlinGui {

using PelkUtilities::translated;

namespace {

// A copy of one mounted disk, so that disks `getDrive` no longer finds can still be named.
struct tMountedDisk {
    char letter;
    std::string folder;
    std::string container;
};

// Gathers every drive `enumDrives` reports; a null folder or container becomes "".
class tCollect final : public PelkDrive::IEnumDrivesCallback {
public:
    void onDrive(PelkDrive::IDriveInfo* drive) override {
        const char* folder = drive->getFolderPath();
        const char* container = drive->getContainerPath();
        disks.push_back({drive->getLetter(), folder != nullptr ? folder : "",
                         container != nullptr ? container : ""});
    }
    std::vector<tMountedDisk> disks;
};

// With a null control the list is empty.
std::vector<tMountedDisk> mountedDisks(PelkDrive::IPelkDriveControl* control) {
    tCollect collect;
    if (control != nullptr)
        control->enumDrives(&collect);
    return collect.disks;
}

} // namespace

// By default the notify hook posts a desktop notification; `setNotify` replaces it.
CSessionWatch::CSessionWatch(QuorlinCore::tOptions& options, PelkDrive::IPelkDriveControl* control,
                             Desktop::SessionWatcher* session, QObject* parent)
    : QObject(parent), m_options(options), m_control(control), m_session(session),
      m_notify([](const QString& summary, const QString& body) { Desktop::notify(summary, body); }) {
    if (m_session != nullptr) {
        connect(m_session, &Desktop::SessionWatcher::locked, this, &CSessionWatch::onLocked);
        connect(m_session, &Desktop::SessionWatcher::preparingForSleep, this,
                &CSessionWatch::onPreparingForSleep);
    }
}

QString CSessionWatch::summary() {
    return translated("Encrypted disks unmounted");
}

// Gives the reason's sentence and then one line per disk, with the container in brackets when it
// is known. Example: Idle, 15 minutes and disk 'M' at "/media/m" from "/data/a.pc" give "Nobody
// used the computer for 15 minutes.\nM: /media/m (/data/a.pc)".
QString CSessionWatch::body(Reason reason, int idleMinutes, const std::vector<tGoneDisk>& disks) {
    QString text;
    switch (reason) {
    case Reason::Idle:
        text = translated("Nobody used the computer for %1 minutes.").arg(idleMinutes);
        break;
    case Reason::Lock:
        text = translated("The screen was locked.");
        break;
    case Reason::Sleep:
        text = translated("The computer is going to sleep.");
        break;
    }
    for (const tGoneDisk& disk : disks) {
        text += QStringLiteral("\n%1: %2").arg(QChar::fromLatin1(disk.letter),
                                               QString::fromStdString(disk.folder));
        if (!disk.container.empty())
            text += QStringLiteral(" (%1)").arg(QString::fromStdString(disk.container));
    }
    return text;
}

// With nothing mounted it returns an empty list at once, with no notification and no signal.
// Otherwise `unmounted` is emitted even when no disk could go.
std::vector<CSessionWatch::tGoneDisk> CSessionWatch::unmountAutomatically(Reason reason) {
    std::vector<tGoneDisk> gone;
    if (m_control == nullptr)
        return gone;
    const std::vector<tMountedDisk> before = mountedDisks(m_control);
    if (before.empty())
        return gone;
    // Idle: disks in use stay mounted, as nobody is there to be asked.
    m_control->unmountAll(reason != Reason::Idle);
    // A disk counts as gone only when `getDrive` finds nothing for its letter after `unmountAll`.
    for (const tMountedDisk& disk : before) {
        if (m_control->getDrive(disk.letter) == nullptr)
            gone.push_back({disk.letter, disk.folder, disk.container});
    }
    // The idle period is passed for every reason, but `body` uses it only for Idle.
    if (!gone.empty() && m_notify)
        m_notify(summary(), body(reason, m_options.autoUnmountIdlePeriod, gone));
    emit unmounted();
    return gone;
}

bool CSessionWatch::anyMounted() const {
    return !mountedDisks(m_control).empty();
}

// `m_idleChecked` makes the warning appear at most once per object. The `sleepHeld` checks keep
// the delay from being taken twice or released when it is not held.
void CSessionWatch::update() {
    if (m_options.autoUnmount && !m_idleChecked) {
        m_idleChecked = true;
        if (Desktop::idleMonitor().source() == Desktop::IdleSource::None)
            qWarning("Quorlin: this desktop tells no idle time; auto unmount cannot work here");
    }
    if (m_session == nullptr)
        return;
    const bool wanted = m_options.unmountOnSleep && anyMounted();
    if (wanted && !m_session->sleepHeld())
        m_session->holdSleep();
    else if (!wanted && m_session->sleepHeld())
        m_session->releaseSleep();
}

void CSessionWatch::onLocked() {
    if (m_options.unmountOnLock)
        unmountAutomatically(Reason::Lock);
}

// `start` is true when the computer is about to sleep and false when it has woken.
void CSessionWatch::onPreparingForSleep(bool start) {
    if (!start) {
        update(); // awake: hold again for the next sleep
        return;
    }
    if (m_options.unmountOnSleep)
        unmountAutomatically(Reason::Sleep);
    // Whatever could not go, the computer must not wait for us any longer.
    if (m_session != nullptr)
        m_session->releaseSleep();
}

} // namespace QuorlinGui
