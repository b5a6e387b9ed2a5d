// Base of everything a handle can refer to.
#pragma once

#include <string>
#include <sys/types.h>

namespace Host {

// Kind tag that handlers and ObjectManager check before downcasting a handle's object.
enum class ObjectKind { Event, Mutex, Section, Window, DeviceFile, ScManager, Service, Dispatcher,
                        FormatJob };

// Non-copyable, with kind and owner fixed at construction. Access checks compare the owner uid
// against the caller.
class HostObject {
public:
    HostObject(ObjectKind kind, uid_t owner) : m_kind(kind), m_owner(owner) {}
    virtual ~HostObject() = default;
    HostObject(const HostObject&) = delete;
    HostObject& operator=(const HostObject&) = delete;

    ObjectKind kind() const { return m_kind; }
    uid_t owner() const { return m_owner; }

private:
    ObjectKind m_kind;
    uid_t m_owner;
};

} // namespace Host
