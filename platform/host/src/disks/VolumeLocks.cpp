// FSCTL_LOCK_VOLUME, _UNLOCK_VOLUME and _DISMOUNT_VOLUME on a handle to a volume: a lock takes
// the file system off the volume only when nothing holds files open on it.
#include "disks/DiskSystem.h"

#include "kernel/ControlCodes.h"
#include "kernel/Status.h"

namespace Host::Disks {

namespace {

constexpr NTSTATUS StatusNotLocked = static_cast<NTSTATUS>(0xC000002A);

} // namespace

NTSTATUS DiskSystem::fileSystemControl(DEVICE_OBJECT* device, uint32_t code,
                                       const std::shared_ptr<void>& holder) {
    std::lock_guard lock(m_lock);
    Letter* entry = letterOf(device);
    if (!entry) {
        return code == FSCTL_UNLOCK_VOLUME ? StatusNotLocked : STATUS_SUCCESS;
    }
    auto current = entry->lockHolder.lock();
    switch (code) {
    case FSCTL_LOCK_VOLUME:
        if (current && current != holder) {
            return STATUS_ACCESS_DENIED;
        }
        if (entry->mount.mounted) {
            // The kernel knows whether anything holds the file system: a plain unmount fails
            // while a file, a directory or a working directory on it is in use.
            if (!unmountLocked(*entry, false)) {
                return STATUS_ACCESS_DENIED;
            }
            entry->dismountedByLock = true;
        }
        entry->lockHolder = holder;
        if (device->Vpb) {
            device->Vpb->Flags |= VPB_LOCKED;
        }
        return STATUS_SUCCESS;
    case FSCTL_DISMOUNT_VOLUME:
        unmountLocked(*entry, !(current && current == holder));
        entry->dismountedByLock = false;
        return STATUS_SUCCESS;
    case FSCTL_UNLOCK_VOLUME:
        if (!current || current != holder) {
            return StatusNotLocked;
        }
        entry->lockHolder.reset();
        if (device->Vpb) {
            device->Vpb->Flags &= static_cast<uint16_t>(~VPB_LOCKED);
        }
        if (entry->dismountedByLock) {
            entry->dismountedByLock = false;
            for (auto& [letter, e] : m_letters) {
                std::string error;
                if (&e == entry && !mountLocked(letter, e, error)) {
                    return STATUS_UNSUCCESSFUL;
                }
            }
        }
        return STATUS_SUCCESS;
    default:
        return STATUS_INVALID_DEVICE_REQUEST;
    }
}

} // namespace Host::Disks
