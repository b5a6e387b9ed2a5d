// A Wayland compositor of the tests' own, with libwayland-server: a seat and, when asked, the
// ext_idle_notifier_v1 global. The test says when its seat goes idle and when input resumes;
// it listens on a socket at an absolute path, which WAYLAND_DISPLAY can name.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct wl_display;
struct wl_resource;

namespace Desktop::Testing {

class FakeCompositor final {
public:
    FakeCompositor(const std::string& socketPath, bool offerIdleNotifier);
    ~FakeCompositor();
    FakeCompositor(const FakeCompositor&) = delete;
    FakeCompositor& operator=(const FakeCompositor&) = delete;

    bool running() const { return m_display != nullptr; }
    // Timeouts the clients asked for, one per idle notification made.
    std::vector<uint32_t> requestedTimeouts();
    void sendIdled();
    void sendResumed();

private:
    void serve();

    wl_display* m_display = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_command{0}; // 1 idled, 2 resumed
    std::mutex m_lock;
    std::vector<uint32_t> m_timeouts;
    std::vector<wl_resource*> m_notifications;

    friend struct CompositorCallbacks;
};

} // namespace Desktop::Testing
