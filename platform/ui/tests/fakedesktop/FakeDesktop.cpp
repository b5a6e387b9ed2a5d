/*
 * Sets up a private system bus and session bus once per process, and puts fake desktop services on
 * them for each test. PrivateBuses forks two dbus-daemon processes, waits until their sockets
 * accept connections, then points the standard environment variables at them. FakeDesktop hands
 * logind to a Server on the system bus and the remaining services to a second Server on the
 * session bus. Each Server thread opens its own named connection, registers objects and well-known
 * names, reports readiness, then runs an event loop. The fakes log calls into a shared tFakeRecord
 * under its mutex; the test reads that record, sends signals through the same named connections
 * and calls settle() to wait for delivery.
 */
#include "FakeDesktop.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace Desktop::Testing {

// One shortcut as carried in BindShortcuts: an id and a property map. Together with the metatype
// and the two operators below, it lets QtDBus demarshal the list argument.
struct tFakeShortcut {
    QString id;
    QVariantMap properties;
};

} // namespace Desktop::Testing

Q_DECLARE_METATYPE(Desktop::Testing::tFakeShortcut)

namespace Desktop::Testing {

// Fields are written in D-Bus struct order, id then map, and the reading operator must match it.
QDBusArgument& operator<<(QDBusArgument& argument, const tFakeShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, tFakeShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

namespace {

const char* const DaemonPath = "/usr/bin/dbus-daemon";

// The policy lets any connection own any name and send anywhere. That way the fakes can claim
// names such as org.freedesktop.login1, and impostor connections can still send. EXTERNAL
// authenticates through the socket's peer credentials.
std::string busConfig(const char* type, const std::string& socket) {
    return std::string("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                       "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>") +
           type + "</type><listen>unix:path=" + socket +
           "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
           "<allow own=\"*\"/></policy></busconfig>\n";
}

// Readiness probe: a successful connect means the daemon is listening. If socket() fails, connect
// on -1 fails too, so the result is false.
bool canConnect(const std::string& socket) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socket.copy(address.sun_path, sizeof address.sun_path - 1);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// Turns the caller's unique name into a path element the way portal request paths do: ":1.42"
// loses its colon and becomes "1_42".
QString senderPathPart(const QDBusMessage& message) {
    QString sender = message.service().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return sender;
}

} // namespace

// A function-local static: the buses start on the first call and are stopped by the static
// destructor at exit.
PrivateBuses& PrivateBuses::instance() {
    static PrivateBuses buses;
    return buses;
}

// Each failure sets m_why and returns early, without setting the environment variables. Daemons
// already started stay in m_daemons, and the destructor stops them.
PrivateBuses::PrivateBuses() {
    if (::access(DaemonPath, X_OK) != 0) {
        m_why = "dbus-daemon is not installed";
        return;
    }
    // mkdtemp rewrites the Xs in place, so pattern then holds the real folder name.
    char pattern[] = "/tmp/quorlin-buses-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        m_why = "no folder for the buses";
        return;
    }
    m_dir = pattern;
    for (const char* type : {"system", "session"}) {
        const std::string socket = m_dir + "/" + type + ".sock";
        const std::string config = m_dir + "/" + type + ".conf";
        // The temporary stream is flushed and closed at the end of this statement, before the
        // daemon reads the file.
        std::ofstream(config) << busConfig(type, socket);
        const pid_t pid = start(config, socket);
        if (pid <= 0) {
            m_why = std::string("the ") + type + " bus did not start";
            return;
        }
        m_daemons.push_back(pid);
        (std::string(type) == "system" ? m_system : m_session) = "unix:path=" + socket;
    }
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", m_system.c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", m_session.c_str(), 1);
}

// Forks and execs one daemon. Returns its pid once the socket accepts a connection, or -1 if fork
// fails, the child exits, or the wait runs out.
pid_t PrivateBuses::start(const std::string& config, const std::string& socket) {
    const pid_t pid = ::fork();
    // Child side. _exit(127) is reached only if execl fails, and _exit keeps the child from
    // running the parent's exit handlers and static destructors.
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM); // never outlive a crashed test
        const std::string option = "--config-file=" + config;
        ::execl(DaemonPath, "dbus-daemon", option.c_str(), "--nofork", "--nopidfile",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid < 0)
        return -1;
    for (int i = 0; i < 2000; ++i) { // up to 20 s on a loaded machine
        if (canConnect(socket))
            return pid;
        // A daemon that has already exited is reaped here, and waiting stops at once instead of
        // running the full 20 s.
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

// Stops and reaps each daemon, then deletes the folder with its sockets and configs. The
// error_code overload keeps a failed removal from throwing during static destruction.
PrivateBuses::~PrivateBuses() {
    for (pid_t pid : m_daemons) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    if (!m_dir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
}

// The condition is checked before any waiting, so a condition that already holds returns true at
// once. Each failed check runs events for up to 20 ms, then sleeps 5 ms. The limit is tested only
// after a failed check.
bool waitFor(const std::function<bool()>& condition, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// ---- the services ----

class FakeLogindManager final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    // Exported with ExportAllSlots, so each public slot below is a D-Bus method of the Manager
    // interface.
    explicit FakeLogindManager(std::shared_ptr<tFakeRecord> record)
        : m_record(std::move(record)) {}

public slots:
    // Logs which lookup was used. Every id, like every pid below, resolves to the same
    // SessionPath.
    QDBusObjectPath GetSession(const QString& id) {
        std::lock_guard<std::mutex> guard(m_record->lock);
        m_record->sessionAskedFor = "id:" + id;
        return QDBusObjectPath(QString::fromLatin1(FakeDesktop::SessionPath));
    }
    QDBusObjectPath GetSessionByPID(uint pid) {
        std::lock_guard<std::mutex> guard(m_record->lock);
        m_record->sessionAskedFor = QStringLiteral("pid:%1").arg(pid);
        return QDBusObjectPath(QString::fromLatin1(FakeDesktop::SessionPath));
    }
    // The caller gets the write end of a pipe and the record keeps the read end; once every copy
    // of the write end is closed, the read end sees EOF, which inhibitorReleased checks. If pipe2
    // fails, an invalid descriptor is returned and nothing is recorded.
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString&,
                                    const QString& mode) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return {};
        QDBusUnixFileDescriptor given(ends[1]); // a copy goes with the reply
        ::close(ends[1]);
        std::lock_guard<std::mutex> guard(m_record->lock);
        m_record->inhibits << what + "/" + mode + "/" + who;
        m_record->inhibitReadEnds.push_back(ends[0]);
        return given;
    }

private:
    std::shared_ptr<tFakeRecord> m_record;
};

// Has no methods. It gives SessionPath an object on the logind connection; FakeDesktop sends the
// session's signals itself.
class FakeLogindSession final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
};

class FakeScreenSaver final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    explicit FakeScreenSaver(std::shared_ptr<tFakeRecord> record) : m_record(std::move(record)) {}
public slots:
    // Read without the lock, because the field is atomic. Narrowing to uint wraps values above
    // 4294967295.
    uint GetSessionIdleTime() { return static_cast<uint>(m_record->screenSaverIdle.load()); }

private:
    std::shared_ptr<tFakeRecord> m_record;
};

class FakeMutterIdle final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Mutter.IdleMonitor")
public:
    explicit FakeMutterIdle(std::shared_ptr<tFakeRecord> record) : m_record(std::move(record)) {}
public slots:
    qulonglong GetIdletime() { return m_record->mutterIdle.load(); }

private:
    std::shared_ptr<tFakeRecord> m_record;
};

class FakeNotifications final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit FakeNotifications(std::shared_ptr<tFakeRecord> record)
        : m_record(std::move(record)) {}
public slots:
    // The replaces-id argument is ignored, so each call adds a new entry. The returned id is the
    // new count: the first notification gets 1, the second 2.
    uint Notify(const QString& appName, uint, const QString&, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap&, int) {
        std::lock_guard<std::mutex> guard(m_record->lock);
        m_record->notifications.push_back({appName, summary, body});
        return static_cast<uint>(m_record->notifications.size());
    }

private:
    std::shared_ptr<tFakeRecord> m_record;
};

class FakePortal final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)
public:
    FakePortal(std::shared_ptr<tFakeRecord> record, QDBusConnection bus)
        : m_record(std::move(record)), m_bus(std::move(bus)) {}
    uint version() const { return 1; }

public slots:
    // Builds the handles the way the portal does, e.g. sender ":1.42" with handle_token "t1" gives
    // request path .../request/1_42/t1. A missing token leaves the last element empty.
    QDBusObjectPath CreateSession(const QVariantMap& options, const QDBusMessage& message) {
        const QString sender = senderPathPart(message);
        const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                    .arg(sender, options.value("handle_token").toString());
        const QString session = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                                    .arg(sender, options.value("session_handle_token").toString());
        {
            std::lock_guard<std::mutex> guard(m_record->lock);
            ++m_record->sessionsCreated;
            m_record->lastSession = session;
        }
        // The session handle travels only in the Response signal's results; the method's own
        // return value is the request path.
        respondLater(message, request, {{QStringLiteral("session_handle"), session}});
        return QDBusObjectPath(request);
    }
    // Keeps each shortcut's id, description and preferred_trigger; a missing property becomes an
    // empty string. The parent-window argument is ignored, and the Response carries no results.
    QDBusObjectPath BindShortcuts(const QDBusObjectPath& session,
                                  const QList<Desktop::Testing::tFakeShortcut>& shortcuts,
                                  const QString&,
                                  const QVariantMap& options, const QDBusMessage& message) {
        const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                    .arg(senderPathPart(message),
                                         options.value("handle_token").toString());
        std::vector<tBoundShortcutRecord> bound;
        for (const tFakeShortcut& shortcut : shortcuts)
            bound.push_back({shortcut.id, shortcut.properties.value("description").toString(),
                             shortcut.properties.value("preferred_trigger").toString()});
        {
            std::lock_guard<std::mutex> guard(m_record->lock);
            m_record->binds.push_back(bound);
            m_record->lastSession = session.path();
        }
        respondLater(message, request, {});
        return QDBusObjectPath(request);
    }

private:
    // The answer comes as a signal after the call's reply, as the portal sends it.
    void respondLater(const QDBusMessage& message, const QString& request,
                      const QVariantMap& results) {
        // A delayed reply stops QtDBus from sending the slot's return value itself. The reply is
        // sent explicitly first and the signal after, both on this connection. That way the caller
        // has the request path before the Response arrives. Response code 0 is the portal's
        // success code.
        message.setDelayedReply(true);
        m_bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QDBusMessage response = QDBusMessage::createSignal(
            request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response << uint(0) << results;
        m_bus.send(response);
    }

    std::shared_ptr<tFakeRecord> m_record;
    QDBusConnection m_bus;
};

// One connection and its service objects, served by a thread of its own so that the code
// under test can make blocking calls from the main thread.
class FakeDesktop::Server final : public QThread {
public:
    Server(QString connectionName, QDBusConnection::BusType bus, unsigned services,
           std::shared_ptr<tFakeRecord> record)
        : m_name(std::move(connectionName)), m_bus(bus), m_services(services),
          m_record(std::move(record)) {}

    // quit() ends exec() in run, and wait() joins the thread. By then run has deleted the objects
    // and disconnected.
    ~Server() override {
        quit();
        wait();
    }

    // Blocks until run has finished registering, and returns whether every registration succeeded.
    bool startAndWait() {
        start();
        std::unique_lock<std::mutex> guard(m_readyLock);
        m_readyChanged.wait(guard, [this] { return m_ready; });
        return m_ok;
    }

protected:
    // Objects are created on this thread, so their slots run here while the main thread makes
    // blocking calls. The connection handle sits in an inner scope so it is released before
    // disconnectFromBus.
    void run() override {
        std::vector<std::unique_ptr<QObject>> objects;
        {
            QDBusConnection connection = QDBusConnection::connectToBus(m_bus, m_name);
            bool ok = connection.isConnected();
            // Takes ownership even when a step fails. Once ok is false, the short-circuit skips
            // any further registration, but the objects are still created and freed.
            auto add = [&](QObject* object, const char* path, const char* service) {
                objects.emplace_back(object);
                ok = ok &&
                     connection.registerObject(QString::fromLatin1(path), object,
                                               QDBusConnection::ExportAllSlots |
                                                   QDBusConnection::ExportAllProperties) &&
                     connection.registerService(QString::fromLatin1(service));
            };
            if (m_services & Logind) {
                add(new FakeLogindManager(m_record), "/org/freedesktop/login1",
                    "org.freedesktop.login1");
                // Registered at SessionPath without a service of its own; it is reached under the
                // login1 name registered just above.
                objects.emplace_back(new FakeLogindSession);
                ok = ok && connection.registerObject(QString::fromLatin1(SessionPath),
                                                     objects.back().get());
            }
            if (m_services & ScreenSaverService)
                add(new FakeScreenSaver(m_record), "/org/freedesktop/ScreenSaver",
                    "org.freedesktop.ScreenSaver");
            if (m_services & MutterIdle)
                add(new FakeMutterIdle(m_record), "/org/gnome/Mutter/IdleMonitor/Core",
                    "org.gnome.Mutter.IdleMonitor");
            if (m_services & Notifications)
                add(new FakeNotifications(m_record), "/org/freedesktop/Notifications",
                    "org.freedesktop.Notifications");
            if (m_services & Portal)
                add(new FakePortal(m_record, connection), "/org/freedesktop/portal/desktop",
                    "org.freedesktop.portal.Desktop");
            {
                // m_ready is set under the lock and the notify follows, so startAndWait cannot
                // miss the wake-up.
                std::lock_guard<std::mutex> guard(m_readyLock);
                m_ok = ok;
                m_ready = true;
            }
            m_readyChanged.notify_all();
            exec();
            objects.clear();
        }
        // Disconnecting releases the well-known names, so the next FakeDesktop can claim them
        // again.
        QDBusConnection::disconnectFromBus(m_name);
    }

private:
    QString m_name;
    QDBusConnection::BusType m_bus;
    unsigned m_services;
    std::shared_ptr<tFakeRecord> m_record;
    std::mutex m_readyLock;
    std::condition_variable m_readyChanged;
    bool m_ready = false;
    bool m_ok = false;
};

namespace {
// Gives each FakeDesktop fresh connection names, e.g. the second one uses "fake-system-2". Named
// connections are kept per process, so reusing a name would hand back the old connection.
std::atomic<int> fakeSerial{0};
}

// The metatypes are registered before any Server starts, so a BindShortcuts call can be
// demarshalled from the start.
FakeDesktop::FakeDesktop(unsigned services) : m_record(std::make_shared<tFakeRecord>()) {
    qDBusRegisterMetaType<tFakeShortcut>();
    qDBusRegisterMetaType<QList<tFakeShortcut>>();
    const int serial = ++fakeSerial;
    m_systemConnection = QStringLiteral("fake-system-%1").arg(serial);
    m_sessionConnection = QStringLiteral("fake-session-%1").arg(serial);
    if (services & Logind)
        m_systemName = QStringLiteral("org.freedesktop.login1");
    // m_sessionName ends up as the last name in this list whose flag is set, e.g.
    // Notifications|Portal gives the portal's name. All session fakes share one connection, so
    // settle's single ping to that name covers them all.
    for (const auto& [flag, name] :
         {std::pair{ScreenSaverService, "org.freedesktop.ScreenSaver"},
          std::pair{MutterIdle, "org.gnome.Mutter.IdleMonitor"},
          std::pair{Notifications, "org.freedesktop.Notifications"},
          std::pair{Portal, "org.freedesktop.portal.Desktop"}}) {
        if (services & flag)
            m_sessionName = QString::fromLatin1(name);
    }
    if (services & Logind) {
        // The logind server is fully up before the session server starts. The result of
        // startAndWait is not checked here.
        m_servers.push_back(std::make_unique<Server>(m_systemConnection,
                                                     QDBusConnection::SystemBus, Logind, m_record));
        m_servers.back()->startAndWait();
    }
    // The session server gets every flag except Logind, e.g. 17 (Logind|Portal) splits into 1 on
    // the system bus and 16 here. If nothing is left, no session server starts.
    if (const unsigned session = services & ~unsigned(Logind)) {
        m_servers.push_back(std::make_unique<Server>(
            m_sessionConnection, QDBusConnection::SessionBus, session, m_record));
        m_servers.back()->startAndWait();
    }
}

FakeDesktop::~FakeDesktop() {
    // The threads stop first, so no late Inhibit call can add a read end after they are closed.
    m_servers.clear();
    std::lock_guard<std::mutex> guard(m_record->lock);
    for (int fd : m_record->inhibitReadEnds)
        ::close(fd);
    m_record->inhibitReadEnds.clear();
}

void FakeDesktop::settle() {
    // Impostors first: the bus has routed what they sent once it answers them.
    for (const char* name : {"impostor", "impostor-session"}) {
        QDBusConnection impostor(QString::fromLatin1(name));
        if (impostor.isConnected())
            impostor.interface()->serviceOwner(QStringLiteral("org.freedesktop.DBus"));
    }
    // Then a ping from the program's connection to each fake: its answer comes behind every
    // signal the fake sent before.
    const std::pair<QDBusConnection, QString> peers[] = {
        {QDBusConnection::systemBus(), m_systemName},
        {QDBusConnection::sessionBus(), m_sessionName}};
    for (const auto& [bus, name] : peers) {
        if (name.isEmpty())
            continue;
        QDBusMessage ping = QDBusMessage::createMethodCall(
            name, QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Peer"),
            QStringLiteral("Ping"));
        // The ping goes to the fake's well-known name. Its reply on the program's default
        // connection therefore comes after the signals that fake sent earlier. The result is
        // ignored, and the call blocks for up to 20 s.
        QDBusConnection(bus).call(ping, QDBus::Block, 20000);
    }
    // processEvents does not wait. Repeated passes run the deliveries that get posted while
    // earlier events are being handled.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

void FakeDesktop::sendLock() {
    // Looks up, by name, the connection that the system Server thread opened, so the signal comes
    // from the owner of login1's name. Without Logind that name was never connected and nothing is
    // sent.
    QDBusConnection(m_systemConnection)
        .send(QDBusMessage::createSignal(QString::fromLatin1(SessionPath),
                                         QStringLiteral("org.freedesktop.login1.Session"),
                                         QStringLiteral("Lock")));
}

// connectToBus with the same name returns the existing connection on later calls, and these
// connections are never closed. They own no well-known names, so their Lock, PrepareForSleep(true)
// and ActiveChanged(true) come from senders other than the services'.
void FakeDesktop::sendLockAsImpostor() {
    QDBusConnection impostor =
        QDBusConnection::connectToBus(QDBusConnection::SystemBus, QStringLiteral("impostor"));
    impostor.send(QDBusMessage::createSignal(QString::fromLatin1(SessionPath),
                                             QStringLiteral("org.freedesktop.login1.Session"),
                                             QStringLiteral("Lock")));
    QDBusMessage sleep = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                    QStringLiteral("org.freedesktop.login1.Manager"),
                                                    QStringLiteral("PrepareForSleep"));
    sleep << true;
    impostor.send(sleep);
    QDBusMessage active = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                     QStringLiteral("org.freedesktop.ScreenSaver"),
                                                     QStringLiteral("ActiveChanged"));
    active << true;
    QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("impostor-session"))
        .send(active);
}

// Arguments follow PropertiesChanged: interface name, changed properties, then an empty
// invalidated list.
void FakeDesktop::sendLockedHint(bool locked) {
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(SessionPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    signal << QStringLiteral("org.freedesktop.login1.Session")
           << QVariantMap{{QStringLiteral("LockedHint"), locked}} << QStringList();
    QDBusConnection(m_systemConnection).send(signal);
}

void FakeDesktop::sendPrepareForSleep(bool start) {
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
        QStringLiteral("PrepareForSleep"));
    signal << start;
    QDBusConnection(m_systemConnection).send(signal);
}

void FakeDesktop::sendScreenSaverActive(bool active) {
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("org.freedesktop.ScreenSaver"),
        QStringLiteral("ActiveChanged"));
    signal << active;
    QDBusConnection(m_sessionConnection).send(signal);
}

// Arguments: session handle, shortcut id, a timestamp of 0 and empty options, sent from the
// session connection that owns the portal's name.
void FakeDesktop::sendShortcutActivated(const QString& session, const QString& id) {
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), QStringLiteral("Activated"));
    signal << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(0)
           << QVariantMap();
    QDBusConnection(m_sessionConnection).send(signal);
}

size_t FakeDesktop::inhibitorsTaken() {
    std::lock_guard<std::mutex> guard(m_record->lock);
    // One read end is kept per successful Inhibit, and they are cleared only by the destructor, so
    // this count never goes down.
    return m_record->inhibitReadEnds.size();
}

// Copies the descriptor under the lock and polls outside it; the descriptor stays open because
// only the destructor closes it. Returns false for an index out of range.
bool FakeDesktop::inhibitorReleased(size_t index) {
    int fd = -1;
    {
        std::lock_guard<std::mutex> guard(m_record->lock);
        if (index >= m_record->inhibitReadEnds.size())
            return false;
        fd = m_record->inhibitReadEnds[index];
    }
    pollfd entry{fd, POLLIN, 0};
    // A zero timeout: the call never waits. No event means the writer is still open.
    if (::poll(&entry, 1, 0) <= 0)
        return false;
    char byte;
    // A hangup, or a read that returns 0, both mean every write end is closed. If the taker wrote
    // a byte, read takes it and returns 1, so the answer is false.
    return (entry.revents & POLLHUP) != 0 || ::read(fd, &byte, 1) == 0;
}

} // namespace Desktop::Testing

#include "FakeDesktop.moc"
