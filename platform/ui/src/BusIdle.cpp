/*
 * Reads an idle time from the session bus through a blocking method call limited to five seconds.
 * It gives nullopt when there is no session bus or when the call fails. The two public functions
 * differ only in service, object path, method and the integer type of the reply.
 */
#include "BusIdle.h"

#include "DesktopBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>

namespace Desktop {

namespace {

constexpr int CallTimeoutMs = 5000;

template <typename T>
std::optional<uint64_t> askIdle(const char* service, const char* path, const char* interface,
                                const char* method) {
    std::optional<QDBusConnection> bus = sessionBusIfAny();
    if (!bus)
        return std::nullopt;
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(service), QString::fromLatin1(path), QString::fromLatin1(interface),
        QString::fromLatin1(method));
    // QDBusReply is invalid when the call errors, times out, or the reply's argument is not a T,
    // which is why each service is asked with the integer type it answers in.
    const QDBusReply<T> reply = bus->call(call, QDBus::Block, CallTimeoutMs);
    if (!reply.isValid())
        return std::nullopt;
    return static_cast<uint64_t>(reply.value());
}

} // namespace

std::optional<uint64_t> screenSaverIdleTime() {
    return askIdle<uint>("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                         "org.freedesktop.ScreenSaver", "GetSessionIdleTime");
}

std::optional<uint64_t> mutterIdleTime() {
    return askIdle<qulonglong>("org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
                               "org.gnome.Mutter.IdleMonitor", "GetIdletime");
}

} // namespace Desktop
