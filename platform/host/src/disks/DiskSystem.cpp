#include "disks/DiskSystem.h"

#include "Log.h"
#include "ServiceManager.h"
#include "host/ErrorCodes.h"
#include "kernel/Status.h"
#include "kernel/Strings.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Host::Disks {

namespace {

std::u16string letterLink(char letter) {
    return std::u16string(u"\\??\\") + char16_t(letter) + u":";
}

} // namespace

DiskSystem::DiskSystem(const HostConfig& config, ServiceManager& services)
    : m_config(config), m_services(services), m_export(m_volumes) {
    // Fixed per letter: index 2 becomes drivesDir + "/C", whatever volume later takes the letter.
    for (int i = 0; i < 26; ++i) {
        m_mountPoints[i] = m_config.drivesDir + "/" + char('A' + i);
    }
}

DiskSystem::~DiskSystem() {
    shutdown();
}

const std::string& DiskSystem::mountPointOf(char letter) const {
    // Index is letter - 'A', so 'C' maps to 2; only 'A'..'Z' fall inside the 26 entries.
    return m_mountPoints[static_cast<size_t>(letter - 'A')];
}

void DiskSystem::refreshVolumes() {
    uint64_t generation = m_volumes.generation();
    m_volumes.update(m_services.diskDevices(), generation);
}

// Refreshing first makes the set of volumes with a store, handed to the owner table, the current
// one at the start of the request.
uint64_t DiskSystem::requestStarting(const ClientIdentity& who) {
    refreshVolumes();
    return m_owners.begin(who, m_volumes.devicesWithStore());
}

// Refreshed again so the owner table sees the set as it stands once the driver has answered.
void DiskSystem::requestEnded(uint64_t ticket) {
    refreshVolumes();
    m_owners.end(ticket, m_volumes.devicesWithStore());
}

void DiskSystem::lookAtVolumes() {
    refreshVolumes();
    // Owners are kept only for volumes that still have a store, before the letters are checked.
    m_owners.keepOnly(m_volumes.devicesWithStore());
    // A file system whose volume lost its store (the container was unmounted under it) goes:
    // what it still had to write has nowhere to go.
    std::lock_guard lock(m_lock);
    for (auto& [letter, entry] : m_letters) {
        // A zero or missing length marks a volume without a store; the letter and its link stay,
        // only the file system goes, forced because nothing is left to write to.
        if (entry.mount.mounted && !m_volumes.lengthOf(entry.device)) {
            logLine("drive %c: volume gone, file system detached", letter);
            unmountLocked(entry, true);
        }
    }
}

void DiskSystem::driverUnloading(DRIVER_OBJECT* driver) {
    {
        std::lock_guard lock(m_lock);
        for (auto it = m_letters.begin(); it != m_letters.end();) {
            // Only letters on this driver's devices are dropped: forced unmount, link deleted,
            // entry erased.
            if (it->second.device && it->second.device->DriverObject == driver) {
                unmountLocked(it->second, true);
                deleteLink(letterLink(it->first));
                it = m_letters.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = m_volumeNames.begin(); it != m_volumeNames.end();) {
            // A volume name also goes when its device can no longer be found, not only when the
            // unloading driver owns it.
            DEVICE_OBJECT* device = Kernel::findDevice(it->first);
            if (!device || device->DriverObject == driver) {
                deleteLink(it->second);
                it = m_volumeNames.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Called after m_lock is released, so the table is updated without the letter lock held.
    m_volumes.dropDriver(driver);
}

bool DiskSystem::createLink(const std::u16string& link, const std::u16string& target) {
    std::u16string l = link, t = target;
    UNICODE_STRING linkName{static_cast<uint16_t>(l.size() * 2),
                            static_cast<uint16_t>(l.size() * 2), l.data()};
    UNICODE_STRING targetName{static_cast<uint16_t>(t.size() * 2),
                              static_cast<uint16_t>(t.size() * 2), t.data()};
    return NT_SUCCESS(IoCreateSymbolicLink(&linkName, &targetName));
}

void DiskSystem::deleteLink(const std::u16string& link) {
    std::u16string l = link;
    UNICODE_STRING linkName{static_cast<uint16_t>(l.size() * 2),
                            static_cast<uint16_t>(l.size() * 2), l.data()};
    IoDeleteSymbolicLink(&linkName);
}

std::string DiskSystem::exportPath(DEVICE_OBJECT* device) const {
    auto name = m_volumes.fileNameOf(device);
    // A device the table has no file name for yields an empty path.
    if (!name) {
        return {};
    }
    std::string path = m_export.pathOf(*name);
    // With the writeback cache the kernel keeps the size it first saw for the file, even after
    // the volume has been remounted with another container. Setting the volume's own size
    // tells it the current one before a loop device or a tool sizes the disk by it.
    if (auto length = m_volumes.length(*name)) {
        // A failed resize is only logged; the path is returned all the same.
        if (::truncate(path.c_str(), static_cast<off_t>(*length)) != 0) {
            logLine("disk export: cannot refresh the size of %s: %s", path.c_str(),
                    std::strerror(errno));
        }
    }
    return path;
}

std::optional<FsInfo> DiskSystem::probe(DEVICE_OBJECT* device) {
    std::vector<uint8_t> head(4096);
    // A failed read gives no result at all, which callers report as not ready, unlike an
    // unformatted volume, which probes as FsKind::None.
    if (m_volumes.readDevice(device, head.data(), head.size(), 0) != 0) {
        return std::nullopt;
    }
    return probeFileSystem(head.data(), head.size());
}

void DiskSystem::setMounted(DEVICE_OBJECT* device, bool mounted) {
    // Devices without a volume parameter block are left alone; the cast keeps the cleared mask
    // within the 16-bit flags.
    if (device && device->Vpb) {
        if (mounted) {
            device->Vpb->Flags |= VPB_MOUNTED;
        } else {
            device->Vpb->Flags &= static_cast<uint16_t>(~VPB_MOUNTED);
        }
    }
}

DiskSystem::Letter* DiskSystem::letterOf(DEVICE_OBJECT* device) {
    // Linear search; the first letter on the device wins, nullptr when none has it.
    for (auto& [letter, entry] : m_letters) {
        if (entry.device == device) {
            return &entry;
        }
    }
    return nullptr;
}

bool DiskSystem::mountLocked(char letter, Letter& entry, std::string& error) {
    // An existing mount is kept without probing again.
    if (entry.mount.mounted) {
        return true;
    }
    auto info = probe(entry.device);
    // An unreadable head is treated like an unformatted volume: the letter stays, nothing mounted.
    entry.kind = info ? info->kind : FsKind::None;
    if (entry.kind == FsKind::None) {
        return true; // not formatted: the letter stays with nothing mounted
    }
    MountRequest request;
    request.kind = entry.kind;
    request.image = exportPath(entry.device);
    request.path = mountPointOf(letter);
    request.uid = entry.uid;
    request.gid = entry.gid;
    // A volume the table does not report writable is mounted read-only.
    request.readOnly = !m_volumes.writableDevice(entry.device);
    if (entry.kind == FsKind::Ntfs) {
        entry.label = ntfsLabel(request.image);
    }
    if (!mountFileSystem(request, entry.mount, error)) {
        logLine("drive %c: %s", letter, error.c_str());
        return false;
    }
    // The mounted flag is set only once the mount succeeded.
    setMounted(entry.device, true);
    logLine("drive %c: %s mounted at %s for %u%s", letter, fsName(entry.kind),
            entry.mount.path.c_str(), static_cast<unsigned>(entry.uid),
            request.readOnly ? " (read-only)" : "");
    return true;
}

bool DiskSystem::unmountLocked(Letter& entry, bool force) {
    if (!entry.mount.mounted) {
        return true;
    }
    // A refused unmount (busy, not forced) leaves the entry and the flag as they were.
    if (!unmountFileSystem(entry.mount, force)) {
        return false;
    }
    setMounted(entry.device, false);
    return true;
}

uint32_t DiskSystem::assignLocked(char letter, DEVICE_OBJECT* device, const std::u16string& target,
                                  const ClientIdentity& who) {
    auto it = m_letters.find(letter);
    if (it != m_letters.end()) {
        // Assigning a letter again to the device it already has is a success; another device gets
        // AlreadyExists.
        return it->second.device == device ? WinError::Success : WinError::AlreadyExists;
    }
    if (Kernel::linkTarget(letterLink(letter))) {
        return WinError::AlreadyExists; // a letter defined by someone else
    }
    // A failed link creation is reported like an occupied letter.
    if (!createLink(letterLink(letter), target)) {
        return WinError::AlreadyExists;
    }
    Letter& entry = m_letters[letter];
    entry.target = target;
    entry.device = device;
    // The disk is its owner's (whose request mounted the container), not the service's that
    // gives it the letter.
    auto owner = m_owners.ownerOf(device);
    // With no recorded owner the requester's identity is used.
    entry.uid = owner ? owner->uid : who.uid;
    entry.gid = owner ? owner->gid : who.gid;
    std::string error;
    if (!mountLocked(letter, entry, error)) {
        // A letter whose file system did not mount would look like a disk and hold nothing.
        deleteLink(letterLink(letter));
        // Erasing frees the letter again, as if it had never been assigned.
        m_letters.erase(letter);
        return WinError::UnrecognizedVolume;
    }
    return WinError::Success;
}

uint32_t DiskSystem::defineLetter(char letter, const std::u16string& target,
                                  const ClientIdentity& who) {
    refreshVolumes();
    // The target may itself be a link, such as a volume name; it is resolved one step before the
    // table lookup.
    auto resolved = Kernel::linkTarget(target);
    std::u16string deviceName = resolved ? *resolved : target;
    DEVICE_OBJECT* device = m_volumes.deviceNamed(deviceName);
    if (!device) {
        return WinError::FileNotFound; // letters are for the volumes of loaded drivers only
    }
    if (!mayUseVolume(device, who)) {
        return WinError::AccessDenied; // another account's disk
    }
    // The lock is taken only after the ownership check and held through link creation and mount.
    std::lock_guard lock(m_lock);
    return assignLocked(letter, device, deviceName, who);
}

uint32_t DiskSystem::setMountPoint(char letter, const std::string& volumeName,
                                   const ClientIdentity& who) {
    // "\\?\Volume{...}\" names the link "\??\Volume{...}".
    std::string name = volumeName;
    // Names must start with "\\?\"; anything else is rejected before any lookup.
    if (name.rfind("\\\\?\\", 0) != 0) {
        return WinError::InvalidName;
    }
    if (!name.empty() && name.back() == '\\') {
        name.pop_back();
    }
    std::u16string link = u"\\??\\" + Kernel::toUtf16(name.substr(4));
    std::u16string deviceName;
    {
        std::lock_guard lock(m_lock);
        // The loop does not stop at a match; with duplicates the last one wins.
        for (const auto& [device, volumeLink] : m_volumeNames) {
            if (Kernel::equalsIgnoreCase(volumeLink, link)) {
                deviceName = device;
            }
        }
    }
    if (deviceName.empty()) {
        return WinError::FileNotFound;
    }
    // m_lock is released above because defineLetter takes it itself and the mutex is not
    // recursive.
    return defineLetter(letter, deviceName, who);
}

uint32_t DiskSystem::removeLetter(char letter) {
    std::lock_guard lock(m_lock);
    auto it = m_letters.find(letter);
    if (it == m_letters.end()) {
        return WinError::FileNotFound;
    }
    // The unmount is forced and its result not checked: link and entry go in any case.
    unmountLocked(it->second, true);
    deleteLink(letterLink(letter));
    m_letters.erase(it);
    return WinError::Success;
}

uint32_t DiskSystem::volumeNameOf(char letter, std::string& volumeName) {
    std::lock_guard lock(m_lock);
    auto it = m_letters.find(letter);
    if (it == m_letters.end()) {
        return WinError::FileNotFound;
    }
    for (const auto& [device, link] : m_volumeNames) {
        if (Kernel::equalsIgnoreCase(device, it->second.target)) {
            volumeName = "\\\\?\\" + Kernel::toUtf8(link.substr(4)) + "\\";
            return WinError::Success;
        }
    }
    return WinError::FileNotFound;
}

uint32_t DiskSystem::logicalDrives() {
    std::lock_guard lock(m_lock);
    uint32_t mask = 0;
    for (const auto& [letter, entry] : m_letters) {
        // Bit 0 is A: letters C and D give 0b1100, which is 12.
        mask |= 1u << (letter - 'A');
    }
    return mask;
}

uint32_t DiskSystem::details(char letter, VolumeDetails& out) {
    std::lock_guard lock(m_lock);
    auto it = m_letters.find(letter);
    if (it == m_letters.end()) {
        return WinError::PathNotFound;
    }
    // Probed on each call, so a volume formatted or relabelled since mounting is reported as it
    // now is.
    auto info = probe(it->second.device);
    if (!info) {
        return WinError::NotReady;
    }
    if (info->kind == FsKind::None) {
        return WinError::UnrecognizedVolume;
    }
    out.fileSystem = fsName(info->kind);
    out.serial = info->serial;
    out.label = info->label;
    out.readOnly = !m_volumes.writableDevice(it->second.device);
    if (info->kind == FsKind::Ntfs) {
        out.label =
            it->second.mount.mounted ? it->second.label : ntfsLabel(exportPath(it->second.device));
    }
    return WinError::Success;
}

uint32_t DiskSystem::setLabel(char letter, const std::string& label) {
    std::lock_guard lock(m_lock);
    auto it = m_letters.find(letter);
    if (it == m_letters.end()) {
        return WinError::PathNotFound;
    }
    Letter& entry = it->second;
    auto info = probe(entry.device);
    if (!info || info->kind == FsKind::None) {
        // An unreadable volume is NotReady, an unformatted one UnrecognizedVolume.
        return info ? WinError::UnrecognizedVolume : WinError::NotReady;
    }
    if (!validLabel(info->kind, label)) {
        return WinError::InvalidName;
    }
    // The tools write the volume directly: the file system is off it meanwhile.
    bool wasMounted = entry.mount.mounted;
    // Not forced: open files leave the volume mounted and the label unchanged, reported as Busy.
    if (!unmountLocked(entry, false)) {
        return WinError::Busy;
    }
    bool ok = Disks::setLabel(info->kind, exportPath(entry.device), label);
    std::string error;
    // Remounting probes again, so an NTFS label is reread; a failed remount turns the result into
    // GenFailure even when the label was written.
    if (wasMounted && !mountLocked(letter, entry, error)) {
        ok = false;
    }
    return ok ? WinError::Success : WinError::GenFailure;
}

} // namespace Host::Disks
