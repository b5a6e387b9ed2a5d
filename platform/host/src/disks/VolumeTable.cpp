/*
 * Keeps the host's list of volume devices, each opened once, and moves sector data to and from
 * them through those handles. update, dropDriver and clear change the list under the exclusive
 * lock. A generation counter lets update refuse a device list that was read before a driver was
 * dropped. Every query and transfer takes the shared lock and finds an entry by file name or by
 * device. Reads and writes go through the entry's TransferBatcher, which joins adjoining requests
 * and hands each run to transfer, which splits it into requests of at most 8 MiB and turns a
 * failed status into a negative errno.
 */
#include "disks/VolumeTable.h"

#include "kernel/ControlCodes.h"
#include "kernel/Status.h"
#include "kernel/Strings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace Host::Disks {

namespace {

// Only three statuses get their own errno; every other failure, including an unknown status, is
// reported as an I/O error.
int errnoFromStatus(NTSTATUS status) {
    if (status == STATUS_NO_MEDIA_IN_DEVICE) {
        return -ENOMEDIUM;
    }
    if (status == STATUS_MEDIA_WRITE_PROTECTED) {
        return -EROFS;
    }
    if (status == STATUS_INVALID_PARAMETER) {
        return -EINVAL;
    }
    return -EIO;
}

// Keeps the part after the last backslash, e.g. \Device\PelkDriveVolume0 gives PelkDriveVolume0; a
// name without a backslash is kept whole.
std::string fileNameFor(const std::u16string& deviceName) {
    std::string name = Kernel::toUtf8(deviceName);
    size_t slash = name.find_last_of('\\');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

} // namespace

// Job lives on this caller's stack and m_queue holds only its address, which stays valid because
// the caller leaves the loop only once a server marked it done. Whichever thread finds m_busy
// false serves the queue; the others sleep on m_served and look again after each batch.
int TransferBatcher::run(void* buffer, size_t length, uint64_t offset, bool isWrite,
                         const Transfer& transfer) {
    Job job{static_cast<uint8_t*>(buffer), length, offset, isWrite};
    std::unique_lock lock(m_lock);
    m_queue.push_back(&job);
    while (!job.done) {
        if (m_busy) {
            m_served.wait(lock);
            continue;
        }
        // Serves whatever queued meanwhile, its own request among them.
        m_busy = true;
        std::vector<Job*> batch;
        batch.swap(m_queue);
        // The lock is dropped during the transfer so that new callers can queue the next batch
        // meanwhile.
        lock.unlock();
        serve(batch, transfer);
        lock.lock();
        for (Job* served : batch) {
            served->done = true;
        }
        // All waiters are woken: those whose jobs were served return, and one of the rest takes
        // the next batch.
        m_busy = false;
        m_served.notify_all();
    }
    return job.result;
}

void TransferBatcher::serve(std::vector<Job*>& batch, const Transfer& transfer) {
    // Reads sort before writes (false < true), then by offset, and the sort is stable. Example:
    // write at 8192, read at 4096, read at 0 become read 0, read 4096, write 8192.
    std::stable_sort(batch.begin(), batch.end(), [](const Job* a, const Job* b) {
        return a->isWrite != b->isWrite ? a->isWrite < b->isWrite : a->offset < b->offset;
    });
    for (size_t first = 0; first < batch.size();) {
        // The run of requests that adjoin the first one, in its direction.
        size_t end = first + 1;
        size_t total = batch[first]->length;
        // A job joins the run only with the same direction, starting exactly where the run ends,
        // and with the total kept within MaxBatch. Reads at 0 and 4096 of 4096 bytes each make one
        // run, total 8192.
        while (end < batch.size() && batch[end]->isWrite == batch[first]->isWrite &&
               batch[end]->offset == batch[first]->offset + total &&
               total + batch[end]->length <= MaxBatch) {
            total += batch[end]->length;
            ++end;
        }
        bool isWrite = batch[first]->isWrite;
        // A non-zero result sends each job through the loop below alone; it stays -1 for a single
        // job or when no gather buffer could be allocated.
        int result = -1;
        // The gather buffer is allocated on the first run of two or more jobs and kept for later
        // batches.
        if (end - first > 1 && !m_gather) {
            m_gather.reset(static_cast<uint8_t*>(
                ExAllocatePoolWithTag(NonPagedPool, MaxBatch, Kernel::poolTag("Gthr"))));
        }
        if (end - first > 1 && m_gather) {
            size_t at = 0;
            if (isWrite) {
                // For writes each caller's data is copied in order, so each job's bytes sit at its
                // distance from the run's start.
                for (size_t i = first; i < end; at += batch[i]->length, ++i) {
                    std::memcpy(m_gather.get() + at, batch[i]->buffer, batch[i]->length);
                }
            }
            result = transfer(m_gather.get(), total, batch[first]->offset, isWrite);
            // Read data goes back to the callers only on success; on failure every job of the run
            // is tried again alone and gets its own result.
            if (result == 0 && !isWrite) {
                for (size_t i = first; i < end; at += batch[i]->length, ++i) {
                    std::memcpy(batch[i]->buffer, m_gather.get() + at, batch[i]->length);
                }
            }
        }
        for (size_t i = first; i < end; ++i) {
            // Alone, or again alone when the gathered transfer failed: each its own answer.
            batch[i]->result = result == 0 ? 0
                                           : transfer(batch[i]->buffer, batch[i]->length,
                                                      batch[i]->offset, batch[i]->isWrite);
        }
        first = end;
    }
}

uint64_t VolumeTable::generation() const {
    std::shared_lock lock(m_lock);
    return m_generation;
}

// Entries whose device is missing from devices are destroyed. A device already held keeps its
// entry, handle and batcher. A device whose open fails gets no entry and is tried again on the
// next update.
void VolumeTable::update(const std::vector<DEVICE_OBJECT*>& devices, uint64_t generation) {
    std::unique_lock lock(m_lock);
    // dropDriver and clear bump m_generation, so a list gathered before either is discarded whole.
    if (generation != m_generation) {
        return;
    }
    std::erase_if(m_entries, [&](const auto& entry) {
        return std::find(devices.begin(), devices.end(), entry->device) == devices.end();
    });
    for (DEVICE_OBJECT* device : devices) {
        if (find(device)) {
            continue;
        }
        auto entry = std::make_unique<VolumeEntry>();
        entry->device = device;
        entry->deviceName = device->Bookkeeping.name;
        entry->fileName = fileNameFor(entry->deviceName);
        if (!NT_SUCCESS(Kernel::openDevice(entry->deviceName, Kernel::CallerContext::self(),
                                           entry->handle))) {
            continue;
        }
        m_entries.push_back(std::move(entry));
    }
}

void VolumeTable::dropDriver(DRIVER_OBJECT* driver) {
    std::unique_lock lock(m_lock);
    // Makes any update whose devices were read before this call do nothing.
    ++m_generation;
    std::erase_if(m_entries,
                  [&](const auto& entry) { return entry->device->DriverObject == driver; });
}

void VolumeTable::clear() {
    std::unique_lock lock(m_lock);
    ++m_generation;
    m_entries.clear();
}

// Called with m_lock held; walks the entries in order and returns the first match.
VolumeEntry* VolumeTable::find(const std::string& fileName) const {
    for (const auto& entry : m_entries) {
        if (entry->fileName == fileName) {
            return entry.get();
        }
    }
    return nullptr;
}

VolumeEntry* VolumeTable::find(DEVICE_OBJECT* device) const {
    for (const auto& entry : m_entries) {
        if (entry->device == device) {
            return entry.get();
        }
    }
    return nullptr;
}

std::vector<std::string> VolumeTable::names() const {
    std::shared_lock lock(m_lock);
    std::vector<std::string> names;
    for (const auto& entry : m_entries) {
        names.push_back(entry->fileName);
    }
    return names;
}

// Gives nothing when the request fails, returns fewer bytes than the structure, or reports a
// length of zero or less.
std::optional<uint64_t> VolumeTable::queryLength(VolumeEntry& entry) {
    Disk::GET_LENGTH_INFORMATION info{};
    uint32_t returned = 0;
    NTSTATUS status =
        Kernel::sendRequest(entry.handle,
                            Kernel::Request::deviceControl(Disk::IOCTL_DISK_GET_LENGTH_INFO,
                                                           nullptr, 0, &info, sizeof(info)),
                            &returned);
    if (!NT_SUCCESS(status) || returned != sizeof(info) || info.Length <= 0) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(info.Length);
}

// Only a write-protected status counts as read-only; any other failure of the request leaves the
// volume writable.
bool VolumeTable::queryWritable(VolumeEntry& entry) {
    uint32_t returned = 0;
    return Kernel::sendRequest(
               entry.handle,
               Kernel::Request::deviceControl(Disk::IOCTL_DISK_IS_WRITABLE, nullptr, 0, nullptr, 0),
               &returned) != STATUS_MEDIA_WRITE_PROTECTED;
}

bool VolumeTable::writable(const std::string& fileName) const {
    std::shared_lock lock(m_lock);
    VolumeEntry* entry = find(fileName);
    return entry && queryWritable(*entry);
}

bool VolumeTable::writableDevice(DEVICE_OBJECT* device) const {
    std::shared_lock lock(m_lock);
    VolumeEntry* entry = find(device);
    return entry && queryWritable(*entry);
}

std::optional<uint64_t> VolumeTable::length(const std::string& fileName) const {
    std::shared_lock lock(m_lock);
    VolumeEntry* entry = find(fileName);
    return entry ? queryLength(*entry) : std::nullopt;
}

// Sends a length request to each entry while holding the shared lock; a device is listed only when
// its length is known and positive.
std::set<DEVICE_OBJECT*> VolumeTable::devicesWithStore() const {
    std::shared_lock lock(m_lock);
    std::set<DEVICE_OBJECT*> devices;
    for (const auto& entry : m_entries) {
        if (queryLength(*entry)) {
            devices.insert(entry->device);
        }
    }
    return devices;
}

std::optional<uint64_t> VolumeTable::lengthOf(DEVICE_OBJECT* device) const {
    std::shared_lock lock(m_lock);
    VolumeEntry* entry = find(device);
    return entry ? queryLength(*entry) : std::nullopt;
}

std::optional<std::string> VolumeTable::fileNameOf(DEVICE_OBJECT* device) const {
    std::shared_lock lock(m_lock);
    VolumeEntry* entry = find(device);
    return entry ? std::optional<std::string>(entry->fileName) : std::nullopt;
}

bool VolumeTable::holds(DEVICE_OBJECT* device) const {
    std::shared_lock lock(m_lock);
    return find(device) != nullptr;
}

// The device is looked up before the table lock is taken; it is returned only if the table also
// holds an entry for it.
DEVICE_OBJECT* VolumeTable::deviceNamed(std::u16string_view deviceName) const {
    DEVICE_OBJECT* device = Kernel::findDevice(deviceName);
    std::shared_lock lock(m_lock);
    return device && find(device) ? device : nullptr;
}

int VolumeTable::transfer(VolumeEntry& entry, void* buffer, size_t length, uint64_t offset,
                          bool isWrite) {
    // 8 MiB pieces keep each request's size within uint32_t; e.g. 20 MiB goes as 8, 8 and 4 MiB at
    // offsets 0, 8 and 16 MiB.
    constexpr size_t Piece = 8u << 20;
    auto* at = static_cast<uint8_t*>(buffer);
    for (size_t done = 0; done < length;) {
        uint32_t size = static_cast<uint32_t>(std::min(Piece, length - done));
        uint32_t moved = 0;
        NTSTATUS status =
            isWrite
                ? Kernel::sendRequest(
                      entry.handle, Kernel::Request::write(at + done, size, offset + done), &moved)
                : Kernel::sendRequest(
                      entry.handle, Kernel::Request::read(at + done, size, offset + done), &moved);
        if (!NT_SUCCESS(status)) {
            return errnoFromStatus(status);
        }
        // A short transfer with a success status still fails the whole call.
        if (moved != size) {
            return -EIO;
        }
        done += size;
    }
    return 0;
}

// Called with the shared lock held, which keeps the entry and its handle alive until the batch
// returns, since removing an entry needs the exclusive lock.
int VolumeTable::batched(VolumeEntry* entry, void* buffer, size_t length, uint64_t offset,
                         bool isWrite) {
    if (!entry) {
        return -ENOENT;
    }
    return entry->batcher.run(buffer, length, offset, isWrite,
                              [entry](void* at, size_t size, uint64_t from, bool write) {
                                  return transfer(*entry, at, size, from, write);
                              });
}

int VolumeTable::read(const std::string& fileName, void* buffer, size_t length,
                      uint64_t offset) const {
    std::shared_lock lock(m_lock);
    return batched(find(fileName), buffer, length, offset, false);
}

int VolumeTable::write(const std::string& fileName, const void* buffer, size_t length,
                       uint64_t offset) const {
    std::shared_lock lock(m_lock);
    // const is cast away so that writes share the batcher's Job type with reads.
    return batched(find(fileName), const_cast<void*>(buffer), length, offset, true);
}

int VolumeTable::readDevice(DEVICE_OBJECT* device, void* buffer, size_t length,
                            uint64_t offset) const {
    std::shared_lock lock(m_lock);
    return batched(find(device), buffer, length, offset, false);
}

int VolumeTable::writeDevice(DEVICE_OBJECT* device, const void* buffer, size_t length,
                             uint64_t offset) const {
    std::shared_lock lock(m_lock);
    return batched(find(device), const_cast<void*>(buffer), length, offset, true);
}

} // namespace Host::Disks
