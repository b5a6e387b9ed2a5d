// The desktop's buses, only where the session has them: without an address in the environment
// or the standard socket, connecting would start a bus of its own (autolaunch) or fail slowly.
#pragma once

#include <QDBusConnection>

#include <optional>

namespace Desktop {

std::optional<QDBusConnection> sessionBusIfAny();
std::optional<QDBusConnection> systemBusIfAny();

} // namespace Desktop
