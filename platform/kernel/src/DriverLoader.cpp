// Loading and unloading drivers: a driver object per driver, its entry called with its registry
// path, and whatever it leaves behind removed.
#include "IoInternal.h"
#include "Namespace.h"
#include "kernel/Debug.h"

#include <algorithm>
#include <set>

namespace Kernel {

namespace {

// Owns the driver object together with the strings its UNICODE_STRINGs point into. The driver
// object must stay the first member so unloadDriver can turn a DRIVER_OBJECT pointer back into
// this record.
struct LoadedDriver {
    DRIVER_OBJECT object{};
    std::u16string name;
    std::u16string registryPath;
    UNICODE_STRING registry{};
};

struct Drivers {
    std::mutex lock;
    std::set<DRIVER_OBJECT*> loaded;
};

Drivers& drivers() {
    static Drivers* instance = new Drivers; // lives for the whole process
    return *instance;
}

// Removes the links that still point at the driver, then deletes its devices. Each pass takes the
// head of the driver's device list until that list is empty; this runs after a failed entry and
// after unload.
void removeLeftovers(DRIVER_OBJECT* driver) {
    for (const std::u16string& link : removeLinksToDriver(driver))
        DbgPrint("I/O manager: removed link %S left by driver %wZ", link.c_str(),
                 &driver->DriverName);
    while (driver->DeviceObject != nullptr) {
        DEVICE_OBJECT* device = driver->DeviceObject;
        DbgPrint("I/O manager: deleted device %S left by driver %wZ",
                 device->Bookkeeping.name.c_str(), &driver->DriverName);
        IoDeleteDevice(device);
    }
}

} // namespace

// Completes the IRP itself and returns the same status, so a waiter sees
// STATUS_INVALID_DEVICE_REQUEST with no bytes moved.
NTSTATUS invalidDeviceRequest(DEVICE_OBJECT*, IRP* irp) {
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
}

NTSTATUS loadDriver(DriverEntryFn entry, const std::u16string& registryPath, DRIVER_OBJECT** out) {
    if (out != nullptr)
        *out = nullptr;
    if (entry == nullptr)
        return STATUS_INVALID_PARAMETER;
    auto loaded = std::make_unique<LoadedDriver>();
    // The driver name comes from the last registry path component. A path ending in \Services\foo
    // gives \Driver\foo, and a path with no backslash is used whole.
    const size_t slash = registryPath.find_last_of(u'\\');
    loaded->name = u"\\Driver\\" +
                   (slash == std::u16string::npos ? registryPath : registryPath.substr(slash + 1));
    // The registry path stays valid until unload: drivers may keep the pointer.
    loaded->registryPath = registryPath;
    RtlInitUnicodeString(&loaded->registry, loaded->registryPath.c_str());
    DRIVER_OBJECT* driver = &loaded->object;
    driver->Type = 4;
    driver->Size = sizeof(DRIVER_OBJECT);
    RtlInitUnicodeString(&driver->DriverName, loaded->name.c_str());
    driver->DriverInit = entry;
    // Every slot starts at invalidDeviceRequest, so a major function the entry routine leaves
    // unset still completes its IRPs.
    std::fill(std::begin(driver->MajorFunction), std::end(driver->MajorFunction),
              &invalidDeviceRequest);

    const NTSTATUS status = entry(driver, &loaded->registry);
    if (!NT_SUCCESS(status)) {
        // A failed entry is never registered. Its devices and links are removed, and the
        // unique_ptr frees the record on this return.
        removeLeftovers(driver);
        return status;
    }
    {
        std::lock_guard guard(namespaceLock());
        // DO_DEVICE_INITIALIZING is cleared only after the entry returns, so openDevice refuses
        // these devices until then.
        for (DEVICE_OBJECT* d = driver->DeviceObject; d != nullptr; d = d->NextDevice)
            d->Flags &= ~DO_DEVICE_INITIALIZING;
    }
    {
        Drivers& all = drivers();
        std::lock_guard guard(all.lock);
        all.loaded.insert(driver);
    }
    loaded.release(); // owned through the set of loaded drivers until unloadDriver
    if (out != nullptr)
        *out = driver;
    return status;
}

NTSTATUS unloadDriver(DRIVER_OBJECT* driverObject) {
    {
        Drivers& all = drivers();
        std::lock_guard guard(all.lock);
        if (all.loaded.count(driverObject) == 0)
            return STATUS_INVALID_PARAMETER;
        if (driverObject->DriverUnload == nullptr)
            return STATUS_INVALID_DEVICE_REQUEST;
        // Erasing under the lock before DriverUnload runs makes a second unload of the same object
        // fail with STATUS_INVALID_PARAMETER. A driver without an unload routine stays loaded.
        all.loaded.erase(driverObject);
    }
    driverObject->DriverUnload(driverObject);
    removeLeftovers(driverObject);
    // DRIVER_OBJECT is the first member of LoadedDriver.
    std::unique_ptr<LoadedDriver> loaded(reinterpret_cast<LoadedDriver*>(driverObject));
    return STATUS_SUCCESS;
}

} // namespace Kernel
