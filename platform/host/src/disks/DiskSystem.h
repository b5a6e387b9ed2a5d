// Volumes as the system sees them, wiring the parts that do the work: the volume table and
// its export (VolumeTable, DiskExport), who owns a volume (VolumeOwners), the watch
// (VolumeWatch), file systems (FsProbe, FsMount, FsTools). Its own jobs live in one file each:
// drive letters (DiskSystem.cpp), arrivals from the mount manager (VolumeArrival.cpp, the device
// in MountManagerDevice.cpp), volume locks (VolumeLocks.cpp) and the formatter (Formatter.cpp).
#pragma once

#include "ClientIdentity.h"
#include "HostConfig.h"
#include "disks/DiskExport.h"
#include "disks/FsMount.h"
#include "disks/FsTools.h"
#include "disks/VolumeOwners.h"
#include "disks/VolumeTable.h"
#include "disks/VolumeWatch.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace Host {

class ServiceManager;

namespace Disks {

struct VolumeDetails {
    std::string label;
    std::string fileSystem; // "FAT", "FAT32", "NTFS", "EXT4"
    uint32_t serial = 0;
    bool readOnly = false;
};

// Progress of a format, as the formatter's callback receives it.
struct FormatEvent {
    uint32_t command = 0; // 0 progress (value: percent), 15 structure step, 11 done (value: ok)
    uint32_t value = 0;
};

class FormatJob;

class DiskSystem final {
public:
    DiskSystem(const HostConfig& config, ServiceManager& services);
    ~DiskSystem();
    DiskSystem(const DiskSystem&) = delete;
    DiskSystem& operator=(const DiskSystem&) = delete;

    bool start(std::string& error); // export, mount manager device, watcher
    void shutdown();                // letters unmounted, export and mount manager gone
    // Around a client's request to a driver: a volume that got a store meanwhile is theirs.
    uint64_t requestStarting(const ClientIdentity& who);
    void requestEnded(uint64_t ticket);
    void driverUnloading(DRIVER_OBJECT* driver);

    // Mount manager: a volume arrived. Returns an NTSTATUS.
    NTSTATUS volumeArrived(const std::u16string& deviceName);

    // Letters ('A'..'Z'); each returns a Windows error code (0: done).
    uint32_t defineLetter(char letter, const std::u16string& target, const ClientIdentity& who);
    uint32_t removeLetter(char letter);
    uint32_t setMountPoint(char letter, const std::string& volumeName, const ClientIdentity& who);
    uint32_t volumeNameOf(char letter, std::string& volumeName);
    uint32_t logicalDrives();
    uint32_t details(char letter, VolumeDetails& out);
    uint32_t setLabel(char letter, const std::string& label);

    // FSCTL_LOCK_VOLUME, _UNLOCK_VOLUME, _DISMOUNT_VOLUME on a handle to a volume; `holder`
    // identifies the handle (the lock ends with it).
    NTSTATUS fileSystemControl(DEVICE_OBJECT* device, uint32_t code,
                               const std::shared_ptr<void>& holder);

    // The formatter: runs in a thread of its own, events are fetched with FormatJob::next.
    std::shared_ptr<FormatJob> startFormat(char letter, const std::string& format,
                                           const std::string& label, bool quick,
                                           const ClientIdentity& who, uint32_t& error);

    const std::string& mountPointOf(char letter) const;

    // Ownership (VolumeAccess.cpp). A volume with a store and the disk at a letter belong to
    // the account whose request mounted the container; only it and root act on them.
    // True for a device that is not a volume, and for a volume holding nothing.
    bool mayUseVolume(DEVICE_OBJECT* device, const ClientIdentity& who);
    // WinError: Success, AccessDenied, or FileNotFound for a letter without a disk.
    uint32_t mayUseLetter(char letter, const ClientIdentity& who);
    // Owner of "X:" or of a volume's device path; false when neither names a mounted volume.
    bool ownerOf(const std::u16string& name, uid_t& owner);

private:
    struct Letter {
        std::u16string target; // device name the letter's link points at
        DEVICE_OBJECT* device = nullptr;
        FsMount mount;
        FsKind kind = FsKind::None;
        uid_t uid = 0;
        gid_t gid = 0;
        std::weak_ptr<void> lockHolder;
        bool dismountedByLock = false;
        std::string label; // NTFS: read while unmounted (the tool refuses a mounted volume)
    };
    friend class FormatJob;

    void lookAtVolumes(); // the watch's look
    void refreshVolumes();
    bool createLink(const std::u16string& link, const std::u16string& target);
    void deleteLink(const std::u16string& link);
    uint32_t assignLocked(char letter, DEVICE_OBJECT* device, const std::u16string& target,
                          const ClientIdentity& who);
    // False with the reason when a file system is there but did not mount.
    bool mountLocked(char letter, Letter& entry, std::string& error);
    bool unmountLocked(Letter& entry, bool force);
    std::optional<FsInfo> probe(DEVICE_OBJECT* device);
    // The volume's exported file, its size in the kernel brought up to date first: call it once
    // per use by a tool or loop device.
    std::string exportPath(DEVICE_OBJECT* device) const;
    Letter* letterOf(DEVICE_OBJECT* device);
    void setMounted(DEVICE_OBJECT* device, bool mounted);
    void runFormat(FormatJob& job);

    HostConfig m_config;
    ServiceManager& m_services;
    VolumeTable m_volumes;
    VolumeOwners m_owners;
    DiskExport m_export;
    DRIVER_OBJECT* m_mountManager = nullptr;
    std::mutex m_lock; // letters; never held while waiting for the export's own lock
    std::map<char, Letter> m_letters;
    std::map<std::u16string, std::u16string> m_volumeNames; // device name -> \??\Volume{...}
    std::array<std::string, 26> m_mountPoints;
    std::atomic<bool> m_stopping{false};
    VolumeWatch m_watch;
    uint64_t m_deviceEvents = 0; // our listener for the kernel layer's device and media events
};

class FormatJob final {
public:
    // Next event; false on time-out. `finished` once the done event was handed out.
    bool next(uint32_t timeoutMs, FormatEvent& event, bool& finished);

private:
    friend class DiskSystem;
    void post(FormatEvent event);

    char m_letter = 0;
    std::string m_format, m_label;
    bool m_quick = false;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::vector<FormatEvent> m_events;
    size_t m_taken = 0;
    std::thread m_thread;

public:
    ~FormatJob();
};

} // namespace Disks
} // namespace Host
