/*
 * Hands out a bus connection only when the environment names an address or a standard socket file
 * exists, and only if Qt then reports the connection as connected.
 */
#include "DesktopBus.h"

#include <QFileInfo>

namespace Desktop {

namespace {

std::optional<QDBusConnection> connected(QDBusConnection bus) {
    if (!bus.isConnected())
        return std::nullopt;
    return bus;
}

} // namespace

std::optional<QDBusConnection> sessionBusIfAny() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // The session bus's usual socket is $XDG_RUNTIME_DIR/bus; an empty runtime variable counts as
    // no socket.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") &&
        (runtime.isEmpty() || !QFileInfo(QString::fromLocal8Bit(runtime) + "/bus").exists()))
        return std::nullopt;
    return connected(QDBusConnection::sessionBus());
}

std::optional<QDBusConnection> systemBusIfAny() {
    if (qEnvironmentVariableIsEmpty("DBUS_SYSTEM_BUS_ADDRESS") &&
        !QFileInfo::exists(QStringLiteral("/run/dbus/system_bus_socket")) &&
        !QFileInfo::exists(QStringLiteral("/var/run/dbus/system_bus_socket")))
        return std::nullopt;
    return connected(QDBusConnection::systemBus());
}

} // namespace Desktop
