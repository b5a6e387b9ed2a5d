// A desktop of the tests' own: a private system bus and session bus (dbus-daemon on sockets in
// a temporary folder), and small services on them that play logind, the screen saver, GNOME's
// idle monitor, the notification server and the shortcuts portal, recording what they are asked.
// The buses live for the whole test program (Qt keeps its bus connections for the process);
// each test brings up the services it wants and they leave with it.
#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Desktop::Testing {

// The two buses; the environment points at them from the first call on. why() is empty when
// they run.
class PrivateBuses final {
public:
    static PrivateBuses& instance();
    const std::string& why() const { return m_why; }
    const std::string& systemAddress() const { return m_system; }
    const std::string& sessionAddress() const { return m_session; }

private:
    PrivateBuses();
    ~PrivateBuses();
    pid_t start(const std::string& config, const std::string& socket);

    std::string m_dir;
    std::string m_system;
    std::string m_session;
    std::string m_why;
    std::vector<pid_t> m_daemons;
};

struct tNotification {
    QString appName;
    QString summary;
    QString body;
};

struct tBoundShortcutRecord {
    QString id;
    QString description;
    QString trigger;
};

// What the fakes were asked, shared with the thread that serves them.
struct tFakeRecord {
    std::mutex lock;
    // logind
    QStringList inhibits;   // "what/mode/who"
    std::vector<int> inhibitReadEnds; // EOF once the taker closed its end
    QString sessionAskedFor; // "id:<id>" or "pid:<pid>"
    // notification server
    std::vector<tNotification> notifications;
    // portal
    int sessionsCreated = 0;
    std::vector<std::vector<tBoundShortcutRecord>> binds;
    QString lastSession;
    // idle clocks
    std::atomic<uint64_t> screenSaverIdle{0};
    std::atomic<uint64_t> mutterIdle{0};
};

enum FakeService : unsigned {
    Logind = 1,
    ScreenSaverService = 2,
    MutterIdle = 4,
    Notifications = 8,
    Portal = 16,
};

class FakeDesktop final {
public:
    // Brings up the chosen services; each on its own connection, served by a thread of its own.
    explicit FakeDesktop(unsigned services);
    ~FakeDesktop();
    FakeDesktop(const FakeDesktop&) = delete;
    FakeDesktop& operator=(const FakeDesktop&) = delete;

    tFakeRecord& record() { return *m_record; }

    static constexpr const char* SessionPath = "/org/freedesktop/login1/session/_31";

    // Signals, each sent from the owner of the service's name.
    void sendLock();
    void sendLockedHint(bool locked);
    void sendPrepareForSleep(bool start);
    void sendScreenSaverActive(bool active);
    void sendShortcutActivated(const QString& session, const QString& id);

    // Sends logind's Lock from a connection that does not own logind's name.
    void sendLockAsImpostor();

    // Waits until everything the fakes and impostors sent has reached the program's own bus
    // connections and been handed to its objects: a round trip behind it on each bus.
    void settle();

    // Inhibitors taken so far, and whether the n-th one has been let go.
    size_t inhibitorsTaken();
    bool inhibitorReleased(size_t index);

private:
    class Server;
    std::shared_ptr<tFakeRecord> m_record;
    std::vector<std::unique_ptr<Server>> m_servers;
    QString m_systemConnection;
    QString m_sessionConnection;
    QString m_systemName;
    QString m_sessionName;
};

// Runs the event loop until condition() holds or a generous limit passes.
bool waitFor(const std::function<bool()>& condition, int limitMs = 20000);

} // namespace Desktop::Testing
