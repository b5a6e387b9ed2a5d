// Idle time from the Wayland compositor's ext-idle-notify-v1: it tells us when the seat has
// been without input for a threshold and when input resumes; the idle time is counted from
// there.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct ext_idle_notifier_v1;
struct ext_idle_notification_v1;

namespace Desktop {

class WaylandIdle final {
public:
    // Connects to the session's compositor; null when there is none or it offers no idle
    // notifications or no seat.
    static std::unique_ptr<WaylandIdle> connect();
    ~WaylandIdle();
    WaylandIdle(const WaylandIdle&) = delete;
    WaylandIdle& operator=(const WaylandIdle&) = delete;

    // Reads what the compositor sent meanwhile; nullopt once the connection is lost.
    std::optional<uint64_t> idleMilliseconds();

    // The silence the compositor waits for before it says "idle".
    static constexpr uint32_t ThresholdMs = 5000;

private:
    WaylandIdle() = default;
    bool pump(); // false: connection lost

    static void onGlobal(void* data, wl_registry* registry, uint32_t name,
                         const char* interface, uint32_t version);
    static void onGlobalRemove(void* data, wl_registry* registry, uint32_t name);
    static void onIdled(void* data, ext_idle_notification_v1* notification);
    static void onResumed(void* data, ext_idle_notification_v1* notification);

    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    wl_seat* m_seat = nullptr;
    ext_idle_notifier_v1* m_notifier = nullptr;
    ext_idle_notification_v1* m_notification = nullptr;
    std::optional<std::chrono::steady_clock::time_point> m_idleSince;
};

} // namespace Desktop
