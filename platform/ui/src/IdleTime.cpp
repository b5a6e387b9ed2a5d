/*
 * Measures how long the user has been idle, with each IdleMonitor choosing one source when it is
 * built. Under Wayland it tries the WaylandIdle watch, then screenSaverIdleTime, then
 * mutterIdleTime; otherwise it tries the X screen-saver extension on a kept connection, then the
 * same two functions. A source is taken only if it answers at that moment. idleMonitor keeps one
 * shared monitor and rebuilds it while it has no source or only the X11 one; the free functions
 * read through it.
 */
#include "ui/IdleTime.h"

#include "BusIdle.h"
#include "WaylandIdle.h"

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <QString>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace Desktop {

namespace {

// The screen-saver extension on a connection of our own. The monitor keeps it: an X server
// with no other client resets when the last one leaves, and a second connection made at once
// would find it gone.
class X11Idle final {
public:
    // Returns null unless DISPLAY names a display, the connection opens, the server has the
    // screen-saver extension and the chosen screen exists. Each early return frees the half-built
    // object, and its destructor closes the connection.
    static std::unique_ptr<X11Idle> connect() {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0')
            return nullptr;
        std::unique_ptr<X11Idle> x(new X11Idle);
        int screen = 0;
        x->m_connection = xcb_connect(display, &screen);
        if (xcb_connection_has_error(x->m_connection))
            return nullptr;
        const xcb_query_extension_reply_t* extension =
            xcb_get_extension_data(x->m_connection, &xcb_screensaver_id);
        if (extension == nullptr || !extension->present)
            return nullptr;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(x->m_connection));
        for (int i = 0; i < screen && it.rem > 0; ++i)
            xcb_screen_next(&it);
        if (it.rem == 0)
            return nullptr;
        x->m_root = it.data->root;
        return x;
    }
    ~X11Idle() {
        if (m_connection != nullptr)
            xcb_disconnect(m_connection);
    }
    X11Idle(const X11Idle&) = delete;
    X11Idle& operator=(const X11Idle&) = delete;

    // Asks the server for the milliseconds since the last input on the root's screen. Any failed
    // reply gives nullopt rather than 0.
    std::optional<uint64_t> query() {
        xcb_screensaver_query_info_cookie_t cookie =
            xcb_screensaver_query_info(m_connection, m_root);
        std::unique_ptr<xcb_screensaver_query_info_reply_t, decltype(&std::free)> reply(
            xcb_screensaver_query_info_reply(m_connection, cookie, nullptr), &std::free);
        if (!reply)
            return std::nullopt;
        return reply->ms_since_user_input;
    }

private:
    X11Idle() = default;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
};

} // namespace

// Opens and closes a connection for each call, unlike IdleMonitor, which keeps one.
std::optional<uint64_t> x11IdleTime() {
    const std::unique_ptr<X11Idle> x = X11Idle::connect();
    return x ? x->query() : std::nullopt;
}

// True when WAYLAND_DISPLAY is non-empty or XDG_SESSION_TYPE is exactly "wayland"; either one
// alone counts.
bool isWaylandSession() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return (display != nullptr && *display != '\0') ||
           (type != nullptr && std::strcmp(type, "wayland") == 0);
}

struct IdleMonitor::Wayland {
    std::unique_ptr<WaylandIdle> watch;
};

struct IdleMonitor::X11 {
    std::unique_ptr<X11Idle> idle;
};

IdleMonitor::IdleMonitor() {
    if (isWaylandSession()) {
        if (auto watch = WaylandIdle::connect()) {
            m_wayland = std::make_unique<Wayland>();
            m_wayland->watch = std::move(watch);
            m_source = IdleSource::Wayland;
        } else if (screenSaverIdleTime()) {
            m_source = IdleSource::ScreenSaver;
        } else if (mutterIdleTime()) {
            m_source = IdleSource::Mutter;
        }
        return; // XWayland sees only input to X programs: never ask it here
    }
    // The X connection is kept only after a first query has succeeded, and m_x11 is set exactly
    // when the source is X11.
    if (auto x = X11Idle::connect(); x && x->query()) {
        m_x11 = std::make_unique<X11>();
        m_x11->idle = std::move(x);
        m_source = IdleSource::X11;
    } else if (screenSaverIdleTime())
        m_source = IdleSource::ScreenSaver;
    else if (mutterIdleTime())
        m_source = IdleSource::Mutter;
}

IdleMonitor::~IdleMonitor() = default;

// Each case reads the holder set up together with its source, so m_wayland or m_x11 is non-null
// whenever its case is reached.
std::optional<uint64_t> IdleMonitor::idleMilliseconds() {
    switch (m_source) {
    case IdleSource::Wayland:
        return m_wayland->watch->idleMilliseconds();
    case IdleSource::ScreenSaver:
        return screenSaverIdleTime();
    case IdleSource::Mutter:
        return mutterIdleTime();
    case IdleSource::X11:
        return m_x11->idle->query();
    case IdleSource::None:
        break;
    }
    return std::nullopt;
}

IdleMonitor& idleMonitor() {
    // A monitor that found a clock keeps it (the Wayland one holds state); one that found
    // none or only X11's stateless one looks again, as the session may have changed.
    static std::unique_ptr<IdleMonitor> monitor;
    // An X11 monitor is rebuilt on every call, which opens a new connection and closes the old one
    // along with the old monitor.
    if (!monitor || monitor->source() == IdleSource::None || monitor->source() == IdleSource::X11)
        monitor = std::make_unique<IdleMonitor>();
    return *monitor;
}

std::optional<uint64_t> idleTimeIfKnown() {
    return idleMonitor().idleMilliseconds();
}

uint64_t millisecondsSinceLastInput() {
    // An unknown idle time reads as 0, the same as input just now.
    return idleTimeIfKnown().value_or(0);
}

} // namespace Desktop
