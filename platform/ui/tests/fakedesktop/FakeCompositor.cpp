/*
 * Runs a minimal Wayland server on a Unix socket on a thread of its own, offering a seat and, if
 * asked, the idle notifier global. The bind callbacks in CompositorCallbacks attach the
 * FakeCompositor as user data, so every client request reaches it. Each idle notification a client
 * creates is recorded with its timeout under m_lock, and is dropped from the live list when its
 * resource is destroyed. After construction the test thread does not touch the display: sendIdled
 * and sendResumed only store a command in an atomic, which the serve loop picks up between
 * dispatches and sends to every live notification.
 */
#include "FakeCompositor.h"

#include "ext-idle-notify-v1-server-protocol.h"

#include <wayland-server.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>

namespace Desktop::Testing {

// Static libwayland callbacks. As a friend of FakeCompositor they reach m_lock and both lists.
struct CompositorCallbacks {
    static void destroyResource(wl_client*, wl_resource* resource) {
        wl_resource_destroy(resource);
    }

    // Runs when the notification resource is destroyed, whether by the client's destroy request or
    // by client teardown. It removes the pointer so serve never sends to a freed resource.
    // m_timeouts is left as it is, so requestedTimeouts still counts every notification ever made.
    static void notificationGone(wl_resource* resource) {
        auto* self = static_cast<FakeCompositor*>(wl_resource_get_user_data(resource));
        std::lock_guard<std::mutex> guard(self->m_lock);
        auto& list = self->m_notifications;
        list.erase(std::remove(list.begin(), list.end(), resource), list.end());
    }

    // The trailing seat argument is ignored. Every notification gets every idled and resumed
    // event, whatever its timeout.
    static void getIdleNotification(wl_client* client, wl_resource* notifier, uint32_t id,
                                    uint32_t timeout, wl_resource*) {
        auto* self = static_cast<FakeCompositor*>(wl_resource_get_user_data(notifier));
        // Static, so the table outlives every resource that points at it.
        static const struct ext_idle_notification_v1_interface implementation = {&destroyResource};
        wl_resource* notification = wl_resource_create(
            client, &ext_idle_notification_v1_interface, wl_resource_get_version(notifier), id);
        wl_resource_set_implementation(notification, &implementation, self, &notificationGone);
        std::lock_guard<std::mutex> guard(self->m_lock);
        self->m_timeouts.push_back(timeout);
        self->m_notifications.push_back(notification);
    }

    static void bindNotifier(wl_client* client, void* data, uint32_t version, uint32_t id) {
        static const struct ext_idle_notifier_v1_interface implementation = {&destroyResource,
                                                                      &getIdleNotification};
        wl_resource* resource =
            wl_resource_create(client, &ext_idle_notifier_v1_interface, int(version), id);
        // No destroy callback, since the notifier keeps no state. data is the FakeCompositor given
        // to wl_global_create.
        wl_resource_set_implementation(resource, &implementation, data, nullptr);
    }

    static void bindSeat(wl_client* client, void* data, uint32_t version, uint32_t id) {
        // Nothing is asked of the seat: it names where the person sits.
        static const struct wl_seat_interface implementation = {nullptr, nullptr, nullptr,
                                                                &destroyResource};
        wl_resource* resource = wl_resource_create(client, &wl_seat_interface, int(version), id);
        wl_resource_set_implementation(resource, &implementation, data, nullptr);
        // Capabilities 0: the seat offers neither pointer nor keyboard.
        wl_seat_send_capabilities(resource, 0);
    }
};

// On any failure this returns with m_display null and no thread started. running() then reports
// false, and the destructor has nothing to join.
FakeCompositor::FakeCompositor(const std::string& socketPath, bool offerIdleNotifier) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path is cut to fit sun_path, and the last byte stays zero from the value-initialised
    // struct, which keeps the name terminated.
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    ::unlink(socketPath.c_str());
    // Unlinking first removes a socket file left behind at this path; otherwise bind would fail on
    // the existing name.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 8) != 0) {
        ::close(fd);
        return;
    }
    m_display = wl_display_create();
    // On success the display owns fd. On failure it is still ours, so it is closed here.
    if (wl_display_add_socket_fd(m_display, fd) != 0) {
        ::close(fd);
        wl_display_destroy(m_display);
        m_display = nullptr;
        return;
    }
    wl_global_create(m_display, &wl_seat_interface, 1, this, &CompositorCallbacks::bindSeat);
    if (offerIdleNotifier)
        wl_global_create(m_display, &ext_idle_notifier_v1_interface, 1, this,
                         &CompositorCallbacks::bindNotifier);
    // The thread starts last, after both globals exist, so serve never runs alongside their
    // creation.
    m_thread = std::thread([this] { serve(); });
}

FakeCompositor::~FakeCompositor() {
    // serve checks m_stop once per pass, so the join waits at most about one 10 ms dispatch.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_display != nullptr) {
        // Destroying the clients first runs notificationGone for each notification while m_lock
        // and the lists are still alive.
        wl_display_destroy_clients(m_display);
        wl_display_destroy(m_display);
    }
}

void FakeCompositor::serve() {
    wl_event_loop* loop = wl_display_get_event_loop(m_display);
    while (!m_stop) {
        // The 10 ms timeout bounds how long a stop request or a posted command waits when no
        // client is active.
        wl_event_loop_dispatch(loop, 10);
        // exchange reads and clears in one step, so only the latest command is sent. Example:
        // sendIdled then sendResumed before the loop wakes delivers only resumed.
        if (const int command = m_command.exchange(0)) {
            std::lock_guard<std::mutex> guard(m_lock);
            for (wl_resource* notification : m_notifications)
                command == 1 ? ext_idle_notification_v1_send_idled(notification)
                             : ext_idle_notification_v1_send_resumed(notification);
        }
        // Flushes the queued events out to the clients now, instead of leaving them until some
        // later client activity.
        wl_display_flush_clients(m_display);
    }
}

std::vector<uint32_t> FakeCompositor::requestedTimeouts() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_timeouts;
}

// Only posts the command. The event reaches clients on the serve thread's next pass.
void FakeCompositor::sendIdled() {
    m_command = 1;
}

void FakeCompositor::sendResumed() {
    m_command = 2;
}

} // namespace Desktop::Testing
