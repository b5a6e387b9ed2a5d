/*
 * Keeps window ids mapped to weak pointers, so the registry never keeps a window alive: the
 * registering session's handle does, and the WindowObject destructor erases the entry. The map and
 * every window's queue share m_lock; post appends a message and notifies that window's condition
 * variable, and get waits on it under the same lock. Ids only grow, so map order is creation order
 * and find walks it from the newest.
 */
#include "WindowRegistry.h"

#include "host/ErrorCodes.h"

#include <chrono>

namespace Host {

namespace {
constexpr uint32_t Infinite = 0xFFFFFFFF;
constexpr size_t MaxQueued = 10000; // a window that never reads does not grow the host forever
} // namespace

WindowObject::~WindowObject() {
    // Between the last reference dropping and this erase, lock() on the entry yields null, which
    // find and post both skip.
    m_registry.forget(m_id);
}

std::shared_ptr<WindowObject> WindowRegistry::registerWindow(const ClientIdentity& who,
                                                             const std::string& title) {
    std::lock_guard lock(m_lock);
    uint64_t id = m_next;
    // Ids only ever grow, so a larger id is always a newer window.
    m_next += 2;
    auto window = std::make_shared<WindowObject>(*this, who.uid, id, title);
    m_windows[id] = window;
    return window;
}

void WindowRegistry::forget(uint64_t id) {
    std::lock_guard lock(m_lock);
    m_windows.erase(id);
}

uint64_t WindowRegistry::find(const ClientIdentity& who, const std::string& title) {
    std::lock_guard lock(m_lock);
    uint64_t anyones = 0;
    for (auto it = m_windows.rbegin(); it != m_windows.rend(); ++it) {
        auto window = it->second.lock();
        if (!window || window->m_title != title) {
            continue;
        }
        // The caller's own window wins even when an older one; another account's counts only when
        // none of its own matches.
        if (window->owner() == who.uid) {
            return window->m_id;
        }
        if (anyones == 0 && AccessPolicy::mayActFor(who, window->owner())) {
            anyones = window->m_id;
        }
    }
    return anyones;
}

uint32_t WindowRegistry::post(const ClientIdentity& who, uint64_t id,
                              const WindowMessage& message) {
    std::lock_guard lock(m_lock);
    auto it = m_windows.find(id);
    auto window = it == m_windows.end() ? nullptr : it->second.lock();
    if (!window) {
        return WinError::InvalidWindowHandle;
    }
    // Messages end or wake a program: only its own account and root send them.
    if (!AccessPolicy::mayActFor(who, window->owner())) {
        return WinError::AccessDenied;
    }
    // Past MaxQueued the message is refused rather than dropping older ones.
    if (window->m_queue.size() >= MaxQueued) {
        return WinError::NoSystemResources;
    }
    window->m_queue.push_back(message);
    window->m_arrived.notify_all();
    return 0;
}

uint32_t WindowRegistry::get(WindowObject& window, uint32_t timeoutMs, WindowMessage& out,
                             const std::function<bool()>& cancelled) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lock(m_lock);
    for (;;) {
        if (!window.m_queue.empty()) {
            out = window.m_queue.front();
            window.m_queue.pop_front();
            return 0;
        }
        auto now = Clock::now();
        if (timeoutMs != Infinite && now >= deadline) {
            return WinError::Timeout;
        }
        // Wakes at least every 100 ms, since the cancel check is a polled function and nothing
        // notifies the condition variable for it.
        auto until = now + std::chrono::milliseconds(100);
        if (timeoutMs != Infinite && deadline < until) {
            until = deadline;
        }
        window.m_arrived.wait_until(lock, until);
        // After a wait ends through cancellation, no message is returned, even if one arrived
        // meanwhile.
        if (cancelled && cancelled()) {
            return WinError::InvalidWindowHandle;
        }
    }
}

} // namespace Host
