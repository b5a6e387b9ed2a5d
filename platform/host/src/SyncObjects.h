// Events and mutexes. Their state is guarded by the object manager's one lock; each object has
// its own condition variable so a signal wakes only the threads waiting on it.
#pragma once

#include "HostObject.h"

#include <condition_variable>
#include <cstdint>
#include <string>

namespace Host {

class Waitable : public HostObject {
public:
    using HostObject::HostObject;
    // Called under the manager lock. `owner` is the waiting connection.
    virtual bool tryAcquire(uint64_t owner, bool& wasAbandoned) = 0;
    std::condition_variable changed;
};

class EventObject final : public Waitable {
public:
    EventObject(uid_t owner, bool manualReset, bool signaled)
        : Waitable(ObjectKind::Event, owner), m_manualReset(manualReset), m_signaled(signaled) {}

    bool tryAcquire(uint64_t, bool& wasAbandoned) override {
        wasAbandoned = false;
        if (!m_signaled) {
            return false;
        }
        if (!m_manualReset) {
            m_signaled = false;
        }
        return true;
    }
    // `by`: the account that set it, and what it said with it, which the waiter that takes
    // the signal learns (the service learns who sent a request, and what, from the host).
    void set(uid_t by, std::string said) {
        m_signaled = true;
        m_setBy = by;
        m_said = std::move(said);
        changed.notify_all();
    }
    void reset() { m_signaled = false; }
    uid_t setBy() const { return m_setBy; }
    const std::string& said() const { return m_said; }

private:
    bool m_manualReset;
    bool m_signaled;
    uid_t m_setBy = static_cast<uid_t>(-1);
    std::string m_said;
};

class MutexObject final : public Waitable {
public:
    explicit MutexObject(uid_t owner) : Waitable(ObjectKind::Mutex, owner) {}

    // True when the owner count went from 0 to 1 (the caller records the ownership).
    bool tryAcquire(uint64_t owner, bool& wasAbandoned) override {
        wasAbandoned = false;
        if (m_owner == 0) {
            m_owner = owner;
            m_count = 1;
            wasAbandoned = m_abandoned;
            m_abandoned = false;
            return true;
        }
        if (m_owner == owner) {
            ++m_count;
            return true;
        }
        return false;
    }
    // False when `owner` does not own it. `nowFree` tells the caller to forget the ownership.
    bool release(uint64_t owner, bool& nowFree) {
        nowFree = false;
        if (m_owner != owner || m_count == 0) {
            return false;
        }
        if (--m_count == 0) {
            m_owner = 0;
            nowFree = true;
            changed.notify_all();
        }
        return true;
    }
    void abandon(uint64_t owner) {
        if (m_owner != owner) {
            return;
        }
        m_owner = 0;
        m_count = 0;
        m_abandoned = true;
        changed.notify_all();
    }
    uint32_t recursion() const { return m_count; }
    uint64_t ownerConnection() const { return m_owner; }

private:
    uint64_t m_owner = 0;
    uint32_t m_count = 0;
    bool m_abandoned = false;
};

} // namespace Host
