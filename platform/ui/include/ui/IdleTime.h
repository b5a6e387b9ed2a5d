// Time since the person last touched keyboard or mouse, from whatever the session offers:
// on Wayland the compositor's idle notifications, else the screen saver's or GNOME's idle
// clock over D-Bus (never XWayland's counter, which misses input to Wayland programs); on X11
// the screen-saver extension, else the same D-Bus clocks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace Desktop {

enum class IdleSource { None, Wayland, ScreenSaver, Mutter, X11 };

// A Wayland session: WAYLAND_DISPLAY is set or XDG_SESSION_TYPE says so.
bool isWaylandSession();

class IdleMonitor final {
public:
    // Picks the first source that answers, in the session's order.
    IdleMonitor();
    ~IdleMonitor();
    IdleMonitor(const IdleMonitor&) = delete;
    IdleMonitor& operator=(const IdleMonitor&) = delete;

    IdleSource source() const { return m_source; }
    // Milliseconds since the last input; nullopt when the source stopped answering.
    std::optional<uint64_t> idleMilliseconds();

private:
    struct Wayland;
    struct X11;
    IdleSource m_source = IdleSource::None;
    std::unique_ptr<Wayland> m_wayland;
    std::unique_ptr<X11> m_x11;
};

// The process's monitor, made on first use and made again while it has no stateful source.
IdleMonitor& idleMonitor();

// Milliseconds since the last input; nullopt where nothing answers.
std::optional<uint64_t> idleTimeIfKnown();

// The same, with "never idle" (0) where it cannot be known, so idle unmounting never fires on
// a guess.
uint64_t millisecondsSinceLastInput();

// The X screen-saver extension's count alone (the X11 source).
std::optional<uint64_t> x11IdleTime();

} // namespace Desktop
