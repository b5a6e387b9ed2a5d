#include "disks/VolumeTable.h"

#include "kernel/Status.h"
#include "kernel/Strings.h"
#include "shared/DiskRecords.h"

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace Host::Disks {

namespace {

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

std::string fileNameFor(const std::u16string& deviceName) {
    std::string name = Kernel::toUtf8(deviceName);
    size_t slash = name.find_last_of('\\');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

} // namespace

uint64_t VolumeTable::generation() const {
    std::shared_lock lock(m_lock);
    return m_generation;
}

void VolumeTable::update(const std::vector<DEVICE_OBJECT*>& devices, uint64_t generation) {
    std::unique_lock lock(m_lock);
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
    ++m_generation;
    std::erase_if(m_entries,
                  [&](const auto& entry) { return entry->device->DriverObject == driver; });
}

void VolumeTable::clear() {
    std::unique_lock lock(m_lock);
    ++m_generation;
    m_entries.clear();
}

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

std::optional<uint64_t> VolumeTable::queryLength(VolumeEntry& entry) {
    Disk::GET_LENGTH_INFORMATION info{};
    uint32_t returned = 0;
    NTSTATUS status = Kernel::deviceIoControl(entry.handle, Disk::IOCTL_DISK_GET_LENGTH_INFO,
                                              nullptr, 0, &info, sizeof(info), &returned);
    if (!NT_SUCCESS(status) || returned != sizeof(info) || info.Length <= 0) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(info.Length);
}

bool VolumeTable::queryWritable(VolumeEntry& entry) {
    uint32_t returned = 0;
    return Kernel::deviceIoControl(entry.handle, Disk::IOCTL_DISK_IS_WRITABLE, nullptr, 0, nullptr,
                                   0, &returned) != STATUS_MEDIA_WRITE_PROTECTED;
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

DEVICE_OBJECT* VolumeTable::deviceNamed(std::u16string_view deviceName) const {
    DEVICE_OBJECT* device = Kernel::findDevice(deviceName);
    std::shared_lock lock(m_lock);
    return device && find(device) ? device : nullptr;
}

int VolumeTable::transfer(VolumeEntry& entry, void* buffer, size_t length, uint64_t offset,
                          bool isWrite) {
    constexpr size_t Piece = 8u << 20;
    auto* at = static_cast<uint8_t*>(buffer);
    for (size_t done = 0; done < length;) {
        uint32_t size = static_cast<uint32_t>(std::min(Piece, length - done));
        uint32_t moved = 0;
        NTSTATUS status =
            isWrite ? Kernel::writeDevice(entry.handle, at + done, size, offset + done, &moved)
                    : Kernel::readDevice(entry.handle, at + done, size, offset + done, &moved);
        if (!NT_SUCCESS(status)) {
            return errnoFromStatus(status);
        }
        if (moved != size) {
            return -EIO;
        }
        done += size;
    }
    return 0;
}

int VolumeTable::read(const std::string& fileName, void* buffer, size_t length,
                      uint64_t offset) const {
    std::shared_lock lock(m_lock);
    VolumeEntry* entry = find(fileName);
    return entry ? transfer(*entry, buffer, length, offset, false) : -ENOENT;
}

int VolumeTable::write(const std::string& fileName, const void* buffer, size_t length,
                       uint64_t offset) const {
    std::shared_lock lock(m_lock);
    VolumeEntry* entry = find(fileName);
    return entry ? transfer(*entry, const_cast<void*>(buffer), length, offset, true) : -ENOENT;
}

int VolumeTable::readDevice(DEVICE_OBJECT* device, void* buffer, size_t length,
                            uint64_t offset) const {
    std::shared_lock lock(m_lock);
    VolumeEntry* entry = find(device);
    return entry ? transfer(*entry, buffer, length, offset, false) : -ENOENT;
}

int VolumeTable::writeDevice(DEVICE_OBJECT* device, const void* buffer, size_t length,
                             uint64_t offset) const {
    std::shared_lock lock(m_lock);
    VolumeEntry* entry = find(device);
    return entry ? transfer(*entry, const_cast<void*>(buffer), length, offset, true) : -ENOENT;
}

} // namespace Host::Disks
