// Unmounting without a command: when the person is away (idle), when the screen locks and
// before the computer sleeps, each as the settings ask, telling the desktop which disks went and
// why. Holds logind's sleep delay while a disk is mounted and unmounting before sleep is on, so
// the disks really are gone before the machine sleeps.
#pragma once

#include "drivecontrol/IPelkDriveControl.h"
#include "settings/tOptions.h"

#include <QObject>
#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace Desktop {
class SessionWatcher;
}

namespace QuorlinGui {

class CSessionWatch final : public QObject {
    Q_OBJECT
public:
    enum class Reason { Idle, Lock, Sleep };

    struct tGoneDisk {
        char letter;
        std::string folder;
        std::string container;
    };

    // The desktop's notification; replaceable for tests.
    using tNotify = std::function<void(const QString& summary, const QString& body)>;

    CSessionWatch(QuorlinCore::tOptions& options, PelkDrive::IPelkDriveControl* control,
                  Desktop::SessionWatcher* session, QObject* parent);

    // Unmounts every disk it can (forcibly for lock and sleep: a locked screen or a sleeping
    // computer cannot answer questions), says which went and why; the disks unmounted.
    std::vector<tGoneDisk> unmountAutomatically(Reason reason);

    // Takes or lets go the sleep delay for what is mounted now; on the first call with idle
    // unmounting on and no idle clock on this desktop, logs that once.
    void update();

    void setNotify(tNotify notify) { m_notify = std::move(notify); }

    // The notification for disks that went for a reason (translated).
    static QString summary();
    static QString body(Reason reason, int idleMinutes, const std::vector<tGoneDisk>& disks);

signals:
    void unmounted();

private:
    void onLocked();
    void onPreparingForSleep(bool start);
    bool anyMounted() const;

    QuorlinCore::tOptions& m_options;
    PelkDrive::IPelkDriveControl* m_control;
    Desktop::SessionWatcher* m_session;
    tNotify m_notify;
    bool m_idleChecked = false;
};

} // namespace QuorlinGui
