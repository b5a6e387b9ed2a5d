/*
 * Tracks which account gave each volume its store. begin records the volumes already stored and
 * returns a ticket, and end with that ticket hands each newly stored volume to the request's
 * account, or to root (uid and gid 0) when requests of two accounts overlapped. keepOnly forgets
 * volumes that lost their store. One mutex guards both maps.
 */
#include "disks/VolumeOwners.h"

#include "Log.h"

namespace Host::Disks {

uint64_t VolumeOwners::begin(const ClientIdentity& who, Stored stored) {
    std::lock_guard lock(m_lock);
    Request request{{who.uid, who.gid}, std::move(stored), false};
    // Overlap is marked on both sides here, so requests that began earlier also lose their claim
    // to new volumes.
    for (auto& [ticket, other] : m_requests) {
        if (other.who.uid != who.uid) {
            other.overlapped = true;
            request.overlapped = true;
        }
    }
    uint64_t ticket = ++m_next;
    m_requests.emplace(ticket, std::move(request));
    return ticket;
}

void VolumeOwners::end(uint64_t ticket, const Stored& stored) {
    std::lock_guard lock(m_lock);
    auto it = m_requests.find(ticket);
    // A ticket that is unknown or already ended changes nothing.
    if (it == m_requests.end()) {
        return;
    }
    const Request& request = it->second;
    for (DEVICE_OBJECT* device : stored) {
        if (request.before.count(device)) {
            continue;
        }
        if (request.overlapped) {
            logLine("a volume got a store during requests of two accounts: it is root's");
            m_owners[device] = VolumeOwner{};
        } else {
            m_owners[device] = request.who;
        }
    }
    m_requests.erase(it);
}

void VolumeOwners::keepOnly(const Stored& stored) {
    std::lock_guard lock(m_lock);
    std::erase_if(m_owners, [&](const auto& entry) { return !stored.count(entry.first); });
}

std::optional<VolumeOwner> VolumeOwners::ownerOf(DEVICE_OBJECT* device) const {
    std::lock_guard lock(m_lock);
    auto it = m_owners.find(device);
    if (it == m_owners.end()) {
        return std::nullopt;
    }
    return it->second;
}

} // namespace Host::Disks
