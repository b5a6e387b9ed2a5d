// The volume devices of the loaded drivers, each with one handle of the host's own through
// which the disk export, the formatter and the file-system probe read and write it. Requests
// go through the kernel layer's I/O manager, so the volume's admission, queue, worker and
// cipher apply as for any client.
#pragma once

#include "kernel/IoManager.h"
#include "kernel/Pool.h"

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

namespace Host::Disks {

constexpr uint32_t SectorSize = 512;

// Transfers of many threads to one volume, gathered. The volume's worker serves one request at
// a time, and the disk under it moves a few large transfers far faster than many small ones:
// while one batch is with the volume the next requests queue up, and those that adjoin in one
// direction go as one transfer. Each caller returns once its own range was moved.
class TransferBatcher final {
public:
    using Transfer = std::function<int(void* buffer, size_t length, uint64_t offset, bool isWrite)>;
    static constexpr size_t MaxBatch = 8u << 20;

    int run(void* buffer, size_t length, uint64_t offset, bool isWrite, const Transfer& transfer);

private:
    struct Job {
        uint8_t* buffer;
        size_t length;
        uint64_t offset;
        bool isWrite;
        int result = 0;
        bool done = false;
    };
    void serve(std::vector<Job*>& batch, const Transfer& transfer);

    std::mutex m_lock;
    std::condition_variable m_served;
    std::vector<Job*> m_queue;
    bool m_busy = false;
    // The serving thread's only. A large pool block: page-aligned, so that the volume reads and
    // writes it in place, and in huge pages, so that the disk gets it in few pieces.
    std::unique_ptr<uint8_t, void (*)(void*)> m_gather{nullptr, &ExFreePool};
};

struct VolumeEntry {
    DEVICE_OBJECT* device = nullptr;
    std::u16string deviceName; // \Device\PelkDriveVolume0
    std::string fileName;      // PelkDriveVolume0: its file in the export
    Kernel::FileHandle handle;
    TransferBatcher batcher;
};

class VolumeTable final {
public:
    // Replaces the list with these devices (those gone are closed). Skipped when a driver was
    // unloaded since `generation` was read: the pointers may be stale.
    void update(const std::vector<DEVICE_OBJECT*>& devices, uint64_t generation);
    uint64_t generation() const;
    // Closes every handle to the driver's devices and forgets them.
    void dropDriver(DRIVER_OBJECT* driver);
    void clear();

    std::vector<std::string> names() const;
    // Usable size in bytes of a volume with a store; nothing when it has none (or is unknown).
    std::optional<uint64_t> length(const std::string& fileName) const;
    std::optional<uint64_t> lengthOf(DEVICE_OBJECT* device) const;
    std::set<DEVICE_OBJECT*> devicesWithStore() const;
    // False for a volume mounted read-only (the driver reports it write-protected).
    bool writable(const std::string& fileName) const;
    bool writableDevice(DEVICE_OBJECT* device) const;
    std::optional<std::string> fileNameOf(DEVICE_OBJECT* device) const;
    DEVICE_OBJECT* deviceNamed(std::u16string_view deviceName) const;
    // Whether the table keeps a handle to the device.
    bool holds(DEVICE_OBJECT* device) const;
    // Sector-aligned transfers (offset and length multiples of SectorSize): 0 or -errno.
    int read(const std::string& fileName, void* buffer, size_t length, uint64_t offset) const;
    int write(const std::string& fileName, const void* buffer, size_t length,
              uint64_t offset) const;
    int readDevice(DEVICE_OBJECT* device, void* buffer, size_t length, uint64_t offset) const;
    int writeDevice(DEVICE_OBJECT* device, const void* buffer, size_t length,
                    uint64_t offset) const;

private:
    VolumeEntry* find(const std::string& fileName) const;
    VolumeEntry* find(DEVICE_OBJECT* device) const;
    static std::optional<uint64_t> queryLength(VolumeEntry& entry);
    static bool queryWritable(VolumeEntry& entry);
    static int transfer(VolumeEntry& entry, void* buffer, size_t length, uint64_t offset,
                        bool isWrite);
    static int batched(VolumeEntry* entry, void* buffer, size_t length, uint64_t offset,
                       bool isWrite);

    mutable std::shared_mutex m_lock;
    std::vector<std::unique_ptr<VolumeEntry>> m_entries;
    uint64_t m_generation = 0;
};

} // namespace Host::Disks
