// Who a volume belongs to: the client whose request to the driver gave it a store (mounted a
// container on it). The letter's file system is then theirs, although the service defines the
// letter. When requests of two accounts overlap, a volume that got a store meanwhile cannot be
// told apart and belongs to root: nobody gets someone else's disk.
#pragma once

#include "ClientIdentity.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sys/types.h>

struct DEVICE_OBJECT;

namespace Host::Disks {

struct VolumeOwner {
    uid_t uid = 0;
    gid_t gid = 0;
};

class VolumeOwners final {
public:
    using Stored = std::set<DEVICE_OBJECT*>;

    // A request of `who` starts; `stored`: the volumes with a store now.
    uint64_t begin(const ClientIdentity& who, Stored stored);
    // It ended; volumes with a store now that had none at its start are its client's.
    void end(uint64_t ticket, const Stored& stored);
    // Volumes without a store belong to nobody any more.
    void keepOnly(const Stored& stored);
    std::optional<VolumeOwner> ownerOf(DEVICE_OBJECT* device) const;

private:
    struct Request {
        VolumeOwner who;
        Stored before;
        bool overlapped = false; // with a request of another account
    };
    mutable std::mutex m_lock;
    uint64_t m_next = 0;
    std::map<uint64_t, Request> m_requests;
    std::map<DEVICE_OBJECT*, VolumeOwner> m_owners;
};

} // namespace Host::Disks
