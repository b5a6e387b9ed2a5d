/*
 * Measures how long the Wayland seat has gone without input, using the compositor's idle
 * notifications. connect() binds the notifier and seat from the registry and asks for one
 * notification with the ThresholdMs timeout. It does a roundtrip after each stage, so failures
 * show up before any object is returned. The listeners only set or clear m_idleSince;
 * idleMilliseconds() first pumps queued events without blocking, then counts from that point.
 */
#include "WaylandIdle.h"

#include "ext-idle-notify-v1-client-protocol.h"

#include <wayland-client.h>

#include <poll.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace Desktop {

void WaylandIdle::onGlobal(void* data, wl_registry* registry, uint32_t name,
                           const char* interface, uint32_t) {
    auto* self = static_cast<WaylandIdle*>(data);
    // Only the first notifier and the first seat are bound, both at version 1; later globals of
    // either kind are ignored.
    if (std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0 &&
        self->m_notifier == nullptr) {
        self->m_notifier = static_cast<ext_idle_notifier_v1*>(
            wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1));
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && self->m_seat == nullptr) {
        self->m_seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    }
}

// Removed globals are ignored.
void WaylandIdle::onGlobalRemove(void*, wl_registry*, uint32_t) {}

void WaylandIdle::onIdled(void* data, ext_idle_notification_v1*) {
    auto* self = static_cast<WaylandIdle*>(data);
    // The compositor reports idle only after ThresholdMs without input, so the start is set back
    // by that much: with the 5000 ms threshold, a query 2000 ms after this event returns 7000.
    self->m_idleSince = std::chrono::steady_clock::now() - std::chrono::milliseconds(ThresholdMs);
}

void WaylandIdle::onResumed(void* data, ext_idle_notification_v1*) {
    static_cast<WaylandIdle*>(data)->m_idleSince.reset();
}

std::unique_ptr<WaylandIdle> WaylandIdle::connect() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    // With no Wayland socket named there is no compositor to ask; wl_display_connect(nullptr)
    // reads this same variable.
    if (name == nullptr || *name == '\0')
        return nullptr;
    // Each early return below destroys self, and its destructor releases whatever was built up to
    // that point.
    std::unique_ptr<WaylandIdle> self(new WaylandIdle);
    self->m_display = wl_display_connect(nullptr);
    if (self->m_display == nullptr)
        return nullptr;
    static const wl_registry_listener listener = {&WaylandIdle::onGlobal,
                                                  &WaylandIdle::onGlobalRemove};
    self->m_registry = wl_display_get_registry(self->m_display);
    wl_registry_add_listener(self->m_registry, &listener, self.get());
    // The roundtrip delivers all current globals to onGlobal; without both a notifier and a seat
    // there is nothing to watch.
    if (wl_display_roundtrip(self->m_display) < 0 || self->m_notifier == nullptr ||
        self->m_seat == nullptr)
        return nullptr;
    static const ext_idle_notification_v1_listener notificationListener = {
        &WaylandIdle::onIdled, &WaylandIdle::onResumed};
    self->m_notification = ext_idle_notifier_v1_get_idle_notification(
        self->m_notifier, ThresholdMs, self->m_seat);
    ext_idle_notification_v1_add_listener(self->m_notification, &notificationListener,
                                          self.get());
    // A second roundtrip makes the compositor process the request, so a protocol error shows up
    // now rather than on the first query.
    if (wl_display_roundtrip(self->m_display) < 0)
        return nullptr;
    return self;
}

// Proxies are destroyed before the registry and display they came from; the display connection
// goes last.
WaylandIdle::~WaylandIdle() {
    if (m_notification != nullptr)
        ext_idle_notification_v1_destroy(m_notification);
    if (m_notifier != nullptr)
        ext_idle_notifier_v1_destroy(m_notifier);
    if (m_seat != nullptr)
        wl_seat_destroy(m_seat);
    if (m_registry != nullptr)
        wl_registry_destroy(m_registry);
    if (m_display != nullptr)
        wl_display_disconnect(m_display);
}

bool WaylandIdle::pump() {
    // Without blocking: take what has arrived, then hand it to the listeners.
    while (wl_display_prepare_read(m_display) != 0) {
        if (wl_display_dispatch_pending(m_display) < 0)
            return false;
    }
    // EAGAIN only means the socket buffer is full; the requests stay queued for the next flush.
    if (wl_display_flush(m_display) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(m_display);
        return false;
    }
    pollfd fd{wl_display_get_fd(m_display), POLLIN, 0};
    // A zero timeout: read only if data is waiting right now, otherwise give up the prepared read.
    if (::poll(&fd, 1, 0) > 0) {
        if (wl_display_read_events(m_display) < 0)
            return false;
    } else {
        wl_display_cancel_read(m_display);
    }
    return wl_display_dispatch_pending(m_display) >= 0;
}

std::optional<uint64_t> WaylandIdle::idleMilliseconds() {
    if (!pump())
        return std::nullopt;
    // Not idle, or input has resumed: report zero.
    if (!m_idleSince)
        return 0;
    const auto idle = std::chrono::steady_clock::now() - *m_idleSince;
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(idle).count());
}

} // namespace Desktop
