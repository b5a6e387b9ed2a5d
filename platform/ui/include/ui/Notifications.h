// Desktop notifications (org.freedesktop.Notifications on the session bus).
#pragma once

#include <QString>

namespace Desktop {

// Shows a notification without waiting for the desktop; false where there is no session bus.
bool notify(const QString& summary, const QString& body);

} // namespace Desktop
