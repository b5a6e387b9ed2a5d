// The idle clocks that desktops offer over the session bus.
#pragma once

#include <cstdint>
#include <optional>

namespace Desktop {

// org.freedesktop.ScreenSaver GetSessionIdleTime, in milliseconds.
std::optional<uint64_t> screenSaverIdleTime();
// GNOME's org.gnome.Mutter.IdleMonitor GetIdletime, in milliseconds.
std::optional<uint64_t> mutterIdleTime();

} // namespace Desktop
