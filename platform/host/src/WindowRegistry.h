// Top-level window titles that processes register, so that FindWindow and PostMessage from any
// process reach them. A window is a handle of its process: it goes when the process goes.
#pragma once

#include "ClientIdentity.h"
#include "HostObject.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Host {

struct WindowMessage {
    uint32_t message = 0;
    uint64_t wParam = 0;
    uint64_t lParam = 0;
};

class WindowRegistry;

class WindowObject final : public HostObject {
public:
    WindowObject(WindowRegistry& registry, uid_t owner, uint64_t id, std::string title)
        : HostObject(ObjectKind::Window, owner), m_registry(registry), m_id(id),
          m_title(std::move(title)) {}
    ~WindowObject() override;

    uint64_t id() const { return m_id; }
    const std::string& title() const { return m_title; }

private:
    friend class WindowRegistry;
    WindowRegistry& m_registry;
    uint64_t m_id;
    std::string m_title;
    std::deque<WindowMessage> m_queue;
    std::condition_variable m_arrived;
};

class WindowRegistry final {
public:
    explicit WindowRegistry(const AccessPolicy& access) : m_access(access) {}

    std::shared_ptr<WindowObject> registerWindow(const ClientIdentity& who,
                                                 const std::string& title);
    // 0: none; the newest window of that title wins. Windows are per account: the caller's own,
    // and for root (the service telling every program it stops) anyone's after its own.
    uint64_t find(const ClientIdentity& who, const std::string& title);
    uint32_t post(const ClientIdentity& who, uint64_t window, const WindowMessage& message);
    // 0 with the message, WinError::Timeout, or InvalidWindowHandle.
    uint32_t get(WindowObject& window, uint32_t timeoutMs, WindowMessage& out,
                 const std::function<bool()>& cancelled);

private:
    friend class WindowObject;
    void forget(uint64_t id);

    const AccessPolicy& m_access;
    std::mutex m_lock;
    std::map<uint64_t, std::weak_ptr<WindowObject>> m_windows;
    uint64_t m_next = 0x10010;
};

} // namespace Host
