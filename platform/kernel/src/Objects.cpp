// Devices and symbolic links in one namespace. A device is one pool block: the object, its
// volume parameter block (disk types) and its extension.
#include "kernel/Objects.h"
#include "Internal.h"
#include "Namespace.h"
#include "kernel/Debug.h"
#include "kernel/DeviceEvents.h"
#include "kernel/Pool.h"

#include <algorithm>
#include <map>
#include <new>
#include <vector>

namespace Kernel {
namespace {

struct Link {
    std::u16string target;
    DRIVER_OBJECT* owner; // driver of the target device when the link was made, if any
};

struct Namespace {
    std::mutex lock;
    std::map<std::u16string, DEVICE_OBJECT*> devices; // by upper-cased canonical name
    std::map<std::u16string, Link> links;             // by upper-cased canonical name
};

Namespace& space() {
    static Namespace* instance = new Namespace; // lives for the whole process
    return *instance;
}

constexpr size_t align16(size_t n) {
    return (n + 15) / 16 * 16;
}

bool hasVpb(ULONG deviceType) {
    return deviceType == FILE_DEVICE_DISK || deviceType == FILE_DEVICE_CD_ROM ||
           deviceType == FILE_DEVICE_VIRTUAL_DISK || deviceType == FILE_DEVICE_MASS_STORAGE;
}

std::u16string keyOf(std::u16string_view name) {
    return upcase(canonicalObjectName(name));
}

bool startsWithIgnoreCase(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && equalsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

void freeDevice(DEVICE_OBJECT* device) {
    device->~DEVICE_OBJECT();
    ExFreePoolWithTag(device, TagDevice);
}

void unlinkFromDriver(DEVICE_OBJECT* device) {
    DRIVER_OBJECT* driver = device->DriverObject;
    if (driver == nullptr)
        return;
    for (DEVICE_OBJECT** link = &driver->DeviceObject; *link != nullptr;
         link = &(*link)->NextDevice) {
        if (*link == device) {
            *link = device->NextDevice;
            break;
        }
    }
    device->NextDevice = nullptr;
}

} // namespace

std::u16string canonicalObjectName(std::u16string_view name) {
    for (std::u16string_view prefix : {u"\\\\.\\", u"\\DosDevices\\", u"\\GLOBAL??\\"}) {
        if (startsWithIgnoreCase(name, prefix))
            return u"\\??\\" + std::u16string(name.substr(prefix.size()));
    }
    return std::u16string(name);
}

std::mutex& namespaceLock() {
    return space().lock;
}

DEVICE_OBJECT* resolveDeviceLocked(std::u16string_view name) {
    Namespace& ns = space();
    std::u16string key = keyOf(name);
    // A bounded number of hops, so a loop of links cannot hang a lookup.
    for (int hop = 0; hop < 32; ++hop) {
        auto device = ns.devices.find(key);
        if (device != ns.devices.end())
            return device->second;
        auto link = ns.links.find(key);
        if (link == ns.links.end())
            return nullptr;
        key = keyOf(link->second.target);
    }
    return nullptr;
}

void releaseDeviceHandleLocked(DEVICE_OBJECT* device) {
    device->Bookkeeping.openHandles -= 1;
    if (device->Bookkeeping.deleted && device->Bookkeeping.openHandles == 0)
        freeDevice(device);
}

std::vector<std::u16string> removeLinksToDriver(DRIVER_OBJECT* driver) {
    Namespace& ns = space();
    std::lock_guard guard(ns.lock);
    std::vector<std::u16string> removed;
    for (auto it = ns.links.begin(); it != ns.links.end();) {
        DEVICE_OBJECT* target = resolveDeviceLocked(it->second.target);
        if (it->second.owner == driver || (target != nullptr && target->DriverObject == driver)) {
            removed.push_back(it->first);
            it = ns.links.erase(it);
        } else {
            ++it;
        }
    }
    return removed;
}

bool deviceExists(std::u16string_view name) {
    return findDevice(name) != nullptr;
}

DEVICE_OBJECT* findDevice(std::u16string_view name) {
    std::lock_guard guard(namespaceLock());
    return resolveDeviceLocked(name);
}

std::optional<std::u16string> linkTarget(std::u16string_view link) {
    Namespace& ns = space();
    std::lock_guard guard(ns.lock);
    auto it = ns.links.find(keyOf(link));
    if (it == ns.links.end())
        return std::nullopt;
    return it->second.target;
}

} // namespace Kernel

NTSTATUS IoCreateDevice(DRIVER_OBJECT* driverObject, ULONG deviceExtensionSize,
                        UNICODE_STRING* deviceName, ULONG deviceType, ULONG characteristics,
                        BOOLEAN exclusive, DEVICE_OBJECT** deviceObject) {
    if (deviceObject == nullptr || driverObject == nullptr)
        return STATUS_INVALID_PARAMETER;
    *deviceObject = nullptr;
    if (Kernel::consumeFault(Kernel::FaultPoint::DeviceCreation))
        return STATUS_INSUFFICIENT_RESOURCES;
    const std::u16string name = Kernel::toU16String(deviceName);
    if (!name.empty() && name.front() != u'\\')
        return STATUS_OBJECT_NAME_INVALID;

    const size_t objectSize = Kernel::align16(sizeof(DEVICE_OBJECT));
    const size_t vpbSize = Kernel::hasVpb(deviceType) ? Kernel::align16(sizeof(VPB)) : 0;
    const size_t total = objectSize + vpbSize + Kernel::align16(deviceExtensionSize);
    auto* block = static_cast<char*>(ExAllocatePoolWithTag(NonPagedPool, total, Kernel::TagDevice));
    if (block == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    RtlZeroMemory(block, total);

    auto* device = new (block) DEVICE_OBJECT{};
    device->Type = 3;
    device->Size = static_cast<USHORT>(std::min<size_t>(total, 0xFFFF));
    device->DriverObject = driverObject;
    device->Flags = DO_DEVICE_INITIALIZING | (exclusive ? DO_EXCLUSIVE : 0);
    device->Characteristics = characteristics;
    device->DeviceType = deviceType;
    device->StackSize = 1;
    device->SectorSize = Kernel::hasVpb(deviceType) ? 512 : 0;
    device->DeviceExtension = deviceExtensionSize ? block + objectSize + vpbSize : nullptr;
    device->Bookkeeping.name = name;
    device->Bookkeeping.exclusive = exclusive != 0;
    if (vpbSize != 0) {
        auto* vpb = new (block + objectSize) VPB{};
        vpb->Type = 10;
        vpb->Size = sizeof(VPB);
        vpb->RealDevice = device;
        device->Vpb = vpb;
    }

    {
        Kernel::Namespace& ns = Kernel::space();
        std::lock_guard guard(ns.lock);
        if (!name.empty()) {
            const std::u16string key = Kernel::keyOf(name);
            if (ns.devices.count(key) != 0 || ns.links.count(key) != 0) {
                Kernel::freeDevice(device);
                return STATUS_OBJECT_NAME_COLLISION;
            }
            ns.devices.emplace(key, device);
        }
        device->NextDevice = driverObject->DeviceObject;
        driverObject->DeviceObject = device;
        *deviceObject = device;
    }
    Kernel::reportDeviceEvent(device, DeviceEvent::DeviceArrival);
    return STATUS_SUCCESS;
}

void IoDeleteDevice(DEVICE_OBJECT* deviceObject) {
    if (deviceObject == nullptr)
        return;
    Kernel::reportDeviceEvent(deviceObject, DeviceEvent::DeviceRemoval);
    Kernel::Namespace& ns = Kernel::space();
    std::lock_guard guard(ns.lock);
    if (!deviceObject->Bookkeeping.name.empty())
        ns.devices.erase(Kernel::keyOf(deviceObject->Bookkeeping.name));
    Kernel::unlinkFromDriver(deviceObject);
    if (deviceObject->Bookkeeping.openHandles > 0) {
        // Handles still refer to it: it stays allocated, but no request reaches the driver.
        deviceObject->Bookkeeping.deleted = true;
        deviceObject->DriverObject = nullptr;
        return;
    }
    Kernel::freeDevice(deviceObject);
}

NTSTATUS IoCreateSymbolicLink(UNICODE_STRING* symbolicLinkName, UNICODE_STRING* deviceName) {
    const std::u16string link = Kernel::toU16String(symbolicLinkName);
    const std::u16string target = Kernel::toU16String(deviceName);
    if (link.empty() || link.front() != u'\\' || target.empty())
        return STATUS_OBJECT_NAME_INVALID;
    if (Kernel::consumeFault(Kernel::FaultPoint::SymbolicLinkCreation))
        return STATUS_INSUFFICIENT_RESOURCES;
    Kernel::Namespace& ns = Kernel::space();
    std::lock_guard guard(ns.lock);
    const std::u16string key = Kernel::keyOf(link);
    if (ns.devices.count(key) != 0 || ns.links.count(key) != 0)
        return STATUS_OBJECT_NAME_COLLISION;
    DEVICE_OBJECT* device = Kernel::resolveDeviceLocked(target);
    ns.links.emplace(key, Kernel::Link{target, device ? device->DriverObject : nullptr});
    return STATUS_SUCCESS;
}

NTSTATUS IoDeleteSymbolicLink(UNICODE_STRING* symbolicLinkName) {
    Kernel::Namespace& ns = Kernel::space();
    std::lock_guard guard(ns.lock);
    return ns.links.erase(Kernel::keyOf(Kernel::view(symbolicLinkName))) != 0
               ? STATUS_SUCCESS
               : STATUS_OBJECT_NAME_NOT_FOUND;
}
