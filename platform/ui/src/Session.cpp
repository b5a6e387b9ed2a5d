/*
 * Reports session events from three sources: the application's session-manager commit request as
 * sessionEnding, logind's system-bus signals as preparingForSleep and locked, and the screen
 * saver's ActiveChanged on the session bus as locked. It can also hold logind's delay inhibitor on
 * sleep until releaseSleep drops it. Each watch is set up once in the constructor and skipped when
 * its bus or service is missing; m_logind, m_logindSession and m_screenSaver record which
 * subscriptions succeeded.
 */
#include "ui/Session.h"

#include "DesktopBus.h"

#include "PelkUtilities/Translate.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QGuiApplication>
#include <QSessionManager>

#include <unistd.h>

namespace Desktop {

namespace {

const QString Logind = QStringLiteral("org.freedesktop.login1");
const QString LogindPath = QStringLiteral("/org/freedesktop/login1");
const QString LogindManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString LogindSession = QStringLiteral("org.freedesktop.login1.Session");
const QString ScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
constexpr int CallTimeoutMs = 5000;

QDBusMessage managerCall(const char* method) {
    return QDBusMessage::createMethodCall(Logind, LogindPath, LogindManager,
                                          QString::fromLatin1(method));
}

// Our own session's object: by its id where the session says it, else by our process.
QString ownSessionPath(QDBusConnection& bus) {
    // With XDG_SESSION_ID set, the session is looked up with GetSession by that id; otherwise
    // GetSessionByPID is called with our process id. A failed or timed-out call gives an empty
    // path.
    const QByteArray id = qgetenv("XDG_SESSION_ID");
    QDBusMessage call = managerCall(id.isEmpty() ? "GetSessionByPID" : "GetSession");
    if (id.isEmpty())
        call << static_cast<uint>(::getpid());
    else
        call << QString::fromUtf8(id);
    const QDBusReply<QDBusObjectPath> reply = bus.call(call, QDBus::Block, CallTimeoutMs);
    return reply.isValid() ? reply.value().path() : QString();
}

} // namespace

SessionWatcher::SessionWatcher(QObject* parent) : QObject(parent) {
    // Only a GUI application emits commitDataRequest; in any other application sessionEnding is
    // never emitted from here.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager&) { emit sessionEnding(); });
    }
    watchLogind();
    watchScreenSaver();
}

void SessionWatcher::watchLogind() {
    std::optional<QDBusConnection> found = systemBusIfAny();
    if (!found)
        return;
    QDBusConnection& bus = *found;
    // value() blocks for the bus daemon's answer; without logind, every logind watch stays off.
    if (!bus.interface()->isServiceRegistered(Logind).value())
        return;
    // Signals are taken from logind's own name only: anyone on the bus can send one.
    m_logind = bus.connect(Logind, LogindPath, LogindManager, QStringLiteral("PrepareForSleep"),
                           this, SLOT(onPrepareForSleep(bool)));
    // Lock and PropertiesChanged are sent on the session's own object, so its path is needed
    // first.
    const QString session = ownSessionPath(bus);
    if (session.isEmpty())
        return;
    const bool lock =
        bus.connect(Logind, session, LogindSession, QStringLiteral("Lock"), this, SLOT(onLock()));
    const bool hint =
        bus.connect(Logind, session, QStringLiteral("org.freedesktop.DBus.Properties"),
                    QStringLiteral("PropertiesChanged"), this,
                    SLOT(onSessionProperties(QString, QVariantMap, QStringList)));
    // Either subscription is enough to count as watching the session.
    m_logindSession = lock || hint;
}

void SessionWatcher::watchScreenSaver() {
    std::optional<QDBusConnection> found = sessionBusIfAny();
    if (!found)
        return;
    QDBusConnection& bus = *found;
    // Desktops publish it at either path.
    for (const QString& path :
         {QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("/ScreenSaver")}) {
        // Subscribes at both paths, and m_screenSaver turns true if either subscription is
        // accepted.
        if (bus.connect(ScreenSaver, path, ScreenSaver, QStringLiteral("ActiveChanged"), this,
                        SLOT(onScreenSaverActive(bool))))
            m_screenSaver = true;
    }
    if (m_screenSaver && !bus.interface()->isServiceRegistered(ScreenSaver).value())
        m_screenSaver = false; // listening costs nothing, but nobody will speak
}

void SessionWatcher::onLock() {
    emit locked();
}

// PropertiesChanged arrives for every interface on the session object. Only LockedHint becoming
// true counts as a lock, so unlocking emits nothing.
void SessionWatcher::onSessionProperties(const QString& interface, const QVariantMap& changed,
                                         const QStringList&) {
    if (interface != LogindSession)
        return;
    const auto hint = changed.find(QStringLiteral("LockedHint"));
    if (hint != changed.end() && hint->toBool())
        emit locked();
}

// Only the screen saver turning on counts; turning off emits nothing.
void SessionWatcher::onScreenSaverActive(bool active) {
    if (active)
        emit locked();
}

// start is true before sleep and false after resume, and it is passed on unchanged.
void SessionWatcher::onPrepareForSleep(bool start) {
    emit preparingForSleep(start);
}

// Returns true at once while a lock is already held. Otherwise it asks logind for a delay
// inhibitor on sleep with a translated reason. The inhibitor lasts only while the returned
// descriptor stays open, so it is kept in m_sleepLock.
bool SessionWatcher::holdSleep() {
    if (m_sleepLock.isValid())
        return true;
    std::optional<QDBusConnection> bus = systemBusIfAny();
    if (!bus)
        return false;
    QDBusMessage call = managerCall("Inhibit");
    call << QStringLiteral("sleep") << QStringLiteral("Quorlin")
         << QString::fromStdString(PelkUtilities::translate(
                "Encrypted disks are unmounted before the computer sleeps"))
         << QStringLiteral("delay");
    const QDBusReply<QDBusUnixFileDescriptor> reply = bus->call(call, QDBus::Block, CallTimeoutMs);
    // Both the reply and the descriptor inside it must be valid.
    if (!reply.isValid() || !reply.value().isValid())
        return false;
    m_sleepLock = reply.value();
    return true;
}

void SessionWatcher::releaseSleep() {
    // Drops our reference to the descriptor; once it is closed, logind no longer waits on us
    // before sleeping.
    m_sleepLock = QDBusUnixFileDescriptor();
}

} // namespace Desktop
