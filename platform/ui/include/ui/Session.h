// The desktop session's events: its end (the session manager asks running programs to save
// their state before log-out), the screen locking (logind's session Lock signal or LockedHint,
// or the screen saver's ActiveChanged) and the computer going to sleep (logind's
// PrepareForSleep, with a delay lock so that work can finish first).
#pragma once

#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

namespace Desktop {

class SessionWatcher final : public QObject {
    Q_OBJECT
public:
    explicit SessionWatcher(QObject* parent = nullptr);

    // Whether logind (system bus) or a screen saver (session bus) can tell us of a lock, and
    // logind of sleep.
    bool lockWatched() const { return m_logindSession || m_screenSaver; }
    bool sleepWatched() const { return m_logind; }

    // Takes logind's delay lock for sleep, once; false where logind refused or is absent.
    bool holdSleep();
    // Lets the computer sleep: closes the lock's descriptor.
    void releaseSleep();
    bool sleepHeld() const { return m_sleepLock.isValid(); }

signals:
    void sessionEnding();
    void locked();
    // true before sleep, false after waking.
    void preparingForSleep(bool start);

private slots:
    void onLock();
    void onSessionProperties(const QString& interface, const QVariantMap& changed,
                             const QStringList& invalidated);
    void onScreenSaverActive(bool active);
    void onPrepareForSleep(bool start);

private:
    void watchLogind();
    void watchScreenSaver();

    bool m_logind = false;
    bool m_logindSession = false;
    bool m_screenSaver = false;
    QDBusUnixFileDescriptor m_sleepLock;
};

} // namespace Desktop
