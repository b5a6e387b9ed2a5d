/*
 * Owns the name table of events, mutexes and sections, and the wait logic, all under m_lock. key()
 * turns names into table keys, which map to weak references, so a name lives only while some
 * handle holds its object. m_owned maps each connection to the mutexes it holds, so
 * connectionClosed can abandon them. Waits poll tryAcquire under the lock and sleep on the
 * object's changed condition in 100 ms slices, so a cancelled call is noticed. setEvent,
 * resetEvent and releaseMutex take the same m_lock that waits sleep on.
 */
#include "ObjectManager.h"

#include "host/ErrorCodes.h"

#include <chrono>

namespace Host {

namespace {
constexpr uint32_t WaitObject0 = 0;
constexpr uint32_t WaitAbandoned = 0x80;
constexpr uint32_t WaitTimeout = 0x102;
constexpr uint32_t WaitFailed = 0xFFFFFFFF;
// Infinite has the same value as WaitFailed but is only ever compared with timeouts.
constexpr uint32_t Infinite = 0xFFFFFFFF;
constexpr auto PollSlice = std::chrono::milliseconds(100);
} // namespace

std::string ObjectManager::key(const ClientIdentity& who, const std::string& name) const {
    static const std::string global = "Global\\";
    static const std::string local = "Local\\";
    if (name.compare(0, global.size(), global) == 0) {
        return "global/" + name.substr(global.size());
    }
    std::string rest = name.compare(0, local.size(), local) == 0 ? name.substr(local.size()) : name;
    return "uid" + std::to_string(who.uid) + "/" + rest;
}

// The caller holds m_lock. A name whose object is gone is erased on lookup and reported as absent.
std::shared_ptr<HostObject> ObjectManager::find(const std::string& key) {
    auto it = m_names.find(key);
    if (it == m_names.end()) {
        return nullptr;
    }
    auto object = it->second.lock();
    if (!object) {
        m_names.erase(it);
    }
    return object;
}

// An unnamed object is made without touching the table or the lock. A name taken by another kind
// fails with InvalidHandle. A name of the same kind is returned with its object set and
// AlreadyExists in the error field.
template <typename Make>
Opened ObjectManager::createNamed(const ClientIdentity& who, const std::string& name,
                                  ObjectKind kind, Make make) {
    if (name.empty()) {
        return {make(), 0};
    }
    std::string k = key(who, name);
    // The shared namespace is the system's programs': an account outside the group could
    // otherwise make a name first (the service's channel, say) and hang whoever uses it.
    if (k.compare(0, 7, "global/") == 0 && !m_access.isMember(who)) {
        return {nullptr, WinError::AccessDenied};
    }
    std::lock_guard lock(m_lock);
    if (auto existing = find(k)) {
        if (existing->kind() != kind) {
            return {nullptr, WinError::InvalidHandle};
        }
        if (!m_access.mayOpen(who, existing->owner())) {
            return {nullptr, WinError::AccessDenied};
        }
        return {existing, WinError::AlreadyExists};
    }
    // make runs holding m_lock, so two creators of the same name cannot both insert it.
    std::shared_ptr<HostObject> object = make();
    if (!object) {
        return {nullptr, WinError::NotEnoughMemory};
    }
    m_names[k] = object;
    return {object, 0};
}

Opened ObjectManager::createEvent(const ClientIdentity& who, const std::string& name,
                                  bool manualReset, bool initialState) {
    return createNamed(who, name, ObjectKind::Event, [&] {
        return std::make_shared<EventObject>(who.uid, manualReset, initialState);
    });
}

Opened ObjectManager::createMutex(const ClientIdentity& who, const std::string& name,
                                  bool initialOwner, uint64_t connection) {
    // created tells a new mutex from an existing one, since make runs only when the name is free
    // or empty.
    std::shared_ptr<MutexObject> created;
    Opened opened = createNamed(who, name, ObjectKind::Mutex, [&] {
        created = std::make_shared<MutexObject>(who.uid);
        return created;
    });
    // Only a new mutex is taken: an existing one is opened without ownership.
    if (created && opened.object == created && initialOwner) {
        std::lock_guard lock(m_lock);
        bool abandoned = false;
        created->tryAcquire(connection, abandoned);
        recordOwnership(*created, connection, created);
    }
    return opened;
}

Opened ObjectManager::createSection(const ClientIdentity& who, const std::string& name,
                                    uint64_t size) {
    if (size == 0 && name.empty()) {
        return {nullptr, WinError::InvalidParameter};
    }
    Opened opened =
        createNamed(who, name, ObjectKind::Section, [&]() -> std::shared_ptr<HostObject> {
            if (size == 0) {
                return nullptr;
            }
            return SectionObject::create(who.uid, size);
        });
    // With size 0 and a free name, make returns null. The NotEnoughMemory that createNamed reports
    // is then turned into InvalidParameter, since the real fault is the missing size.
    if (!opened.object && opened.error == WinError::NotEnoughMemory && size == 0) {
        opened.error = WinError::InvalidParameter;
    }
    return opened;
}

// Unlike the create calls, open never makes an object. It returns FileNotFound when the name is
// free or its object is gone.
Opened ObjectManager::open(const ClientIdentity& who, const std::string& name, ObjectKind kind) {
    if (name.empty()) {
        return {nullptr, WinError::InvalidParameter};
    }
    std::lock_guard lock(m_lock);
    auto existing = find(key(who, name));
    if (!existing) {
        return {nullptr, WinError::FileNotFound};
    }
    if (existing->kind() != kind) {
        return {nullptr, WinError::InvalidHandle};
    }
    if (!m_access.mayOpen(who, existing->owner())) {
        return {nullptr, WinError::AccessDenied};
    }
    return {existing, 0};
}

void ObjectManager::setEvent(EventObject& event, uid_t by, std::string said) {
    std::lock_guard lock(m_lock);
    event.set(by, std::move(said));
}

void ObjectManager::resetEvent(EventObject& event) {
    std::lock_guard lock(m_lock);
    event.reset();
}

// The caller holds m_lock. Only the first acquisition (recursion 1) adds an entry, so a recursive
// owner has one entry per mutex.
void ObjectManager::recordOwnership(MutexObject& mutex, uint64_t connection,
                                    const std::shared_ptr<MutexObject>& strong) {
    if (mutex.recursion() == 1) {
        m_owned.emplace(connection, strong);
    }
}

uint32_t ObjectManager::releaseMutex(MutexObject& mutex, uint64_t connection) {
    std::lock_guard lock(m_lock);
    bool nowFree = false;
    if (!mutex.release(connection, nowFree)) {
        return WinError::NotOwner;
    }
    // The connection's m_owned entry is looked at only when the release leaves the mutex free,
    // matching the single entry recordOwnership added.
    if (nowFree) {
        auto range = m_owned.equal_range(connection);
        for (auto it = range.first; it != range.second; ++it) {
            auto owned = it->second.lock();
            if (!owned || owned.get() == &mutex) {
                m_owned.erase(it);
                break;
            }
        }
    }
    return 0;
}

uint32_t ObjectManager::wait(const std::shared_ptr<Waitable>& waitable, uint64_t connection,
                             uint32_t timeoutMs, const std::function<bool()>& cancelled,
                             uid_t* setBy, std::string* said) {
    Waitable& object = *waitable;
    using Clock = std::chrono::steady_clock;
    // For Infinite the deadline is computed but never compared.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lock(m_lock);
    for (;;) {
        bool abandoned = false;
        if (object.tryAcquire(connection, abandoned)) {
            if (object.kind() == ObjectKind::Mutex) {
                auto& mutex = static_cast<MutexObject&>(object);
                recordOwnership(mutex, connection, std::static_pointer_cast<MutexObject>(waitable));
            } else {
                const auto& event = static_cast<EventObject&>(object);
                if (setBy) {
                    *setBy = event.setBy();
                }
                if (said) {
                    *said = event.said();
                }
            }
            // An abandoned mutex is still acquired; the caller learns of it through WaitAbandoned.
            return abandoned ? WaitAbandoned : WaitObject0;
        }
        auto now = Clock::now();
        if (timeoutMs != Infinite && now >= deadline) {
            return WaitTimeout;
        }
        // Each sleep is capped at the deadline. With a 250 ms timeout it sleeps 100, 100, then 50
        // ms, and the next pass returns WaitTimeout if the object still cannot be acquired.
        auto until = now + PollSlice;
        if (timeoutMs != Infinite && deadline < until) {
            until = deadline;
        }
        // wait_until releases m_lock while sleeping. A notify on changed, or the end of the slice,
        // wakes it to try again.
        object.changed.wait_until(lock, until);
        // Cancellation is checked only after a sleep, so an object that is already available is
        // acquired even on a cancelled call.
        if (cancelled && cancelled()) {
            return WaitFailed;
        }
    }
}

// Marks every mutex the connection still owns as abandoned, then drops all of the connection's
// entries at once.
void ObjectManager::connectionClosed(uint64_t connection) {
    std::lock_guard lock(m_lock);
    auto range = m_owned.equal_range(connection);
    for (auto it = range.first; it != range.second; ++it) {
        if (auto mutex = it->second.lock()) {
            mutex->abandon(connection);
        }
    }
    m_owned.erase(range.first, range.second);
}

// Counts names whose objects are alive, erasing dead names along the way.
size_t ObjectManager::liveNames() {
    std::lock_guard lock(m_lock);
    size_t live = 0;
    for (auto it = m_names.begin(); it != m_names.end();) {
        if (it->second.expired()) {
            it = m_names.erase(it);
        } else {
            ++live;
            ++it;
        }
    }
    return live;
}

} // namespace Host
