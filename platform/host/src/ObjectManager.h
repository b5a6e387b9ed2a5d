// The namespace of named events, mutexes and sections, and waits on them.
//
// `Global\X` names live in one namespace for every account; any other name lives in the
// namespace of the caller's uid (`Local\X` is the same as `X`), the Linux stand-in for a log-on
// session. An entry lives while a handle to its object is open: the namespace holds only weak
// references.
#pragma once

#include "ClientIdentity.h"
#include "SectionObject.h"
#include "SyncObjects.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Host {

struct Opened {
    std::shared_ptr<HostObject> object; // null on failure
    uint32_t error = 0;                 // failure, or AlreadyExists beside an object
};

class ObjectManager final {
public:
    explicit ObjectManager(const AccessPolicy& access) : m_access(access) {}

    Opened createEvent(const ClientIdentity& who, const std::string& name, bool manualReset,
                       bool initialState);
    Opened createMutex(const ClientIdentity& who, const std::string& name, bool initialOwner,
                       uint64_t connection);
    Opened createSection(const ClientIdentity& who, const std::string& name, uint64_t size);
    Opened open(const ClientIdentity& who, const std::string& name, ObjectKind kind);

    void setEvent(EventObject& event, uid_t by, std::string said = {});
    void resetEvent(EventObject& event);
    uint32_t releaseMutex(MutexObject& mutex, uint64_t connection); // Windows error code

    // WAIT_OBJECT_0, WAIT_ABANDONED, WAIT_TIMEOUT or WAIT_FAILED. `cancelled` is asked now and
    // then; true ends the wait with WAIT_FAILED (the waiter's connection or the host went away).
    // `setBy`, `said`: for an event taken, the account whose set it took and what it said.
    uint32_t wait(const std::shared_ptr<Waitable>& object, uint64_t connection, uint32_t timeoutMs,
                  const std::function<bool()>& cancelled, uid_t* setBy = nullptr,
                  std::string* said = nullptr);

    // The thread behind `connection` is gone: the mutexes it owns are abandoned.
    void connectionClosed(uint64_t connection);

    size_t liveNames(); // for tests of the namespace

private:
    std::string key(const ClientIdentity& who, const std::string& name) const;
    // Under m_lock: the live object of that name, pruning a dead entry.
    std::shared_ptr<HostObject> find(const std::string& key);
    template <typename Make>
    Opened createNamed(const ClientIdentity& who, const std::string& name, ObjectKind kind,
                       Make make);
    void recordOwnership(MutexObject& mutex, uint64_t connection,
                         const std::shared_ptr<MutexObject>& strong);

    const AccessPolicy& m_access;
    std::mutex m_lock;
    std::map<std::string, std::weak_ptr<HostObject>> m_names;
    std::multimap<uint64_t, std::weak_ptr<MutexObject>> m_owned;
};

} // namespace Host
