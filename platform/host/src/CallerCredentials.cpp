/*
 * Gives the calling thread a client's fsuid, fsgid and supplementary groups for the life of the
 * object and puts the host's back in the destructor; nothing changes when the client's uid is
 * already the host's effective uid.
 */
#include "CallerCredentials.h"

#include <sys/fsuid.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Host {

namespace {
// The raw calls change only this thread (the C library's wrappers change every thread).
void setThreadGroups(const std::vector<gid_t>& groups) {
    syscall(SYS_setgroups, groups.size(), groups.empty() ? nullptr : groups.data());
}
} // namespace

CallerCredentials::CallerCredentials(const ClientIdentity& who) {
    if (who.uid == geteuid()) {
        return;
    }
    // The thread's own groups are saved first so the destructor can restore them.
    int count = getgroups(0, nullptr);
    m_groups.resize(count > 0 ? static_cast<size_t>(count) : 0);
    if (count > 0) {
        getgroups(count, m_groups.data());
    }
    setThreadGroups(who.groups);
    syscall(SYS_setfsgid, who.gid);
    syscall(SYS_setfsuid, who.uid);
    m_switched = true;
}

CallerCredentials::~CallerCredentials() {
    if (!m_switched) {
        return;
    }
    // The effective ids are never changed by the switch, so they give the host's own values back.
    syscall(SYS_setfsuid, geteuid());
    syscall(SYS_setfsgid, getegid());
    setThreadGroups(m_groups);
}

} // namespace Host
