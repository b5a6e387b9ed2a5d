// Who is on the other end of a connection (SO_PEERCRED plus supplementary groups), and the one
// access rule for objects: their creator, root, and members of the instance's group.
#pragma once

#include <sys/types.h>
#include <vector>

namespace Host {

struct ClientIdentity {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups; // supplementary groups at connect time

    static ClientIdentity ofSocket(int fd);
    bool inGroup(gid_t group) const;
};

class AccessPolicy final {
public:
    explicit AccessPolicy(gid_t group) : m_group(group) {}
    // A null access list asked for by a creator changes nothing here: objects are never open
    // to every account.
    bool mayOpen(const ClientIdentity& who, uid_t ownerUid) const {
        return who.uid == 0 || who.uid == ownerUid || who.inGroup(m_group);
    }
    bool isPrivileged(const ClientIdentity& who) const { return who.uid == 0; }
    // Root and the instance's group: the accounts that use the system at all.
    bool isMember(const ClientIdentity& who) const { return who.uid == 0 || who.inGroup(m_group); }
    // What belongs to one account (a disk, a window): that account and root only.
    static bool mayActFor(const ClientIdentity& who, uid_t owner) {
        return who.uid == 0 || who.uid == owner;
    }
    gid_t group() const { return m_group; }

private:
    gid_t m_group;
};

} // namespace Host
