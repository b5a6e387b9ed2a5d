// Who may act on a volume: opening it (raw reads and writes, lock, dismount) and its letter's
// requests (label, format, letter removal) are for the account that mounted it and for root.
// Group membership only lets an account use the system, not reach another member's disk.
#include "disks/DiskSystem.h"

#include "host/ErrorCodes.h"
#include "kernel/Objects.h"
#include "kernel/Strings.h"

namespace Host::Disks {

namespace {

// A volume whose store came in no request the host saw (nobody to give it to) is root's.
uid_t ownerUid(const std::optional<VolumeOwner>& owner) {
    return owner ? owner->uid : 0;
}

} // namespace

bool DiskSystem::mayUseVolume(DEVICE_OBJECT* device, const ClientIdentity& who) {
    refreshVolumes();
    if (!device || !m_volumes.holds(device) || !m_volumes.lengthOf(device)) {
        return true;
    }
    return AccessPolicy::mayActFor(who, ownerUid(m_owners.ownerOf(device)));
}

uint32_t DiskSystem::mayUseLetter(char letter, const ClientIdentity& who) {
    std::lock_guard lock(m_lock);
    auto it = m_letters.find(letter);
    if (it == m_letters.end()) {
        return WinError::FileNotFound;
    }
    return AccessPolicy::mayActFor(who, it->second.uid) ? WinError::Success
                                                        : WinError::AccessDenied;
}

bool DiskSystem::ownerOf(const std::u16string& name, uid_t& owner) {
    if (name.size() == 2 && name[1] == u':') {
        char letter = static_cast<char>(name[0] & ~0x20);
        std::lock_guard lock(m_lock);
        auto it = m_letters.find(letter);
        if (it == m_letters.end()) {
            return false;
        }
        owner = it->second.uid;
        return true;
    }
    refreshVolumes();
    auto resolved = Kernel::linkTarget(name);
    DEVICE_OBJECT* device = m_volumes.deviceNamed(resolved ? *resolved : name);
    if (!device || !m_volumes.lengthOf(device)) {
        return false;
    }
    owner = ownerUid(m_owners.ownerOf(device));
    return true;
}

} // namespace Host::Disks
