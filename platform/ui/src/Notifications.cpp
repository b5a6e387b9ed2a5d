/*
 * Shows a desktop notification by sending Notify to the freedesktop notification service on the
 * session bus. It returns false when there is no session bus or the message cannot be queued.
 */
#include "ui/Notifications.h"

#include "DesktopBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace Desktop {

bool notify(const QString& summary, const QString& body) {
    std::optional<QDBusConnection> bus = sessionBusIfAny();
    if (!bus)
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("quorlin"));
    // Notify's order: app name, replaces-id 0 for a new notification, icon, summary, body, no
    // actions, hints, and expiry -1 for the server's default.
    call << QStringLiteral("Quorlin") << uint(0) << QStringLiteral("quorlin") << summary << body
         << QStringList() << hints << int(-1);
    // Nobody waits for the desktop: a slow notification service must not hold the window.
    return bus->send(call);
}

} // namespace Desktop
