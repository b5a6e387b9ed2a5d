// The mount manager as a device of the host's own, \Device\MountPointManager with the link
// \??\MountPointManager, and the start and stop of the disk system around it.
#include "disks/DiskSystem.h"

#include "Log.h"
#include "ServiceManager.h"
#include "kernel/ControlCodes.h"
#include "kernel/DeviceEvents.h"
#include "kernel/Status.h"
#include "kernel/Strings.h"

#include <atomic>
#include <cstring>
#include <new>
#include <sys/stat.h>

namespace Host::Disks {

namespace {

// The device's extension names the disk system it serves, once that is wired up.
using DiskSystemLink = std::atomic<DiskSystem*>;

DiskSystemLink& linkOf(DEVICE_OBJECT* device) {
    return *static_cast<DiskSystemLink*>(device->DeviceExtension);
}

UNICODE_STRING counted(const char16_t* text) {
    UNICODE_STRING s;
    RtlInitUnicodeString(&s, reinterpret_cast<const WCHAR*>(text));
    return s;
}

NTSTATUS complete(IRP* irp, NTSTATUS status) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS onOpenClose(DEVICE_OBJECT*, IRP* irp) {
    return complete(irp, STATUS_SUCCESS);
}

NTSTATUS onControl(DEVICE_OBJECT* device, IRP* irp) {
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->Parameters.DeviceIoControl.IoControlCode !=
        IOCTL_MOUNTMGR_VOLUME_ARRIVAL_NOTIFICATION) {
        return complete(irp, STATUS_INVALID_DEVICE_REQUEST);
    }
    // A 16-bit byte length, then the volume's device name in UTF-16.
    ULONG inLength = stack->Parameters.DeviceIoControl.InputBufferLength;
    const auto* in = static_cast<const uint8_t*>(irp->AssociatedIrp.SystemBuffer);
    if (!in || inLength < 2) {
        return complete(irp, STATUS_INVALID_PARAMETER);
    }
    uint16_t length = 0;
    std::memcpy(&length, in, 2);
    if (length == 0 || length % 2 != 0 || 2u + length > inLength) {
        return complete(irp, STATUS_INVALID_PARAMETER);
    }
    std::u16string name(length / 2, u'\0');
    std::memcpy(name.data(), in + 2, length);
    DiskSystem* disks = linkOf(device).load();
    if (!disks) {
        return complete(irp, STATUS_NO_SUCH_DEVICE);
    }
    return complete(irp, disks->volumeArrived(name));
}

void onUnload(DRIVER_OBJECT* driver) {
    UNICODE_STRING link = counted(u"\\DosDevices\\MountPointManager");
    IoDeleteSymbolicLink(&link);
    if (DEVICE_OBJECT* device = driver->DeviceObject) {
        linkOf(device).~DiskSystemLink();
        IoDeleteDevice(device);
    }
}

NTSTATUS mountManagerEntry(DRIVER_OBJECT* driver, UNICODE_STRING*) {
    UNICODE_STRING name = counted(u"\\Device\\MountPointManager");
    UNICODE_STRING link = counted(u"\\DosDevices\\MountPointManager");
    DEVICE_OBJECT* device = nullptr;
    NTSTATUS status = IoCreateDevice(driver, sizeof(DiskSystemLink), &name, FILE_DEVICE_UNKNOWN, 0,
                                     FALSE, &device);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    new (device->DeviceExtension) DiskSystemLink(nullptr);
    device->Flags |= DO_BUFFERED_IO;
    status = IoCreateSymbolicLink(&link, &name);
    if (!NT_SUCCESS(status)) {
        linkOf(device).~DiskSystemLink();
        IoDeleteDevice(device);
        return status;
    }
    driver->MajorFunction[IRP_MJ_CREATE] = onOpenClose;
    driver->MajorFunction[IRP_MJ_CLOSE] = onOpenClose;
    driver->MajorFunction[IRP_MJ_CLEANUP] = onOpenClose;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = onControl;
    driver->DriverUnload = onUnload;
    return STATUS_SUCCESS;
}

} // namespace

bool DiskSystem::start(std::string& error) {
    NTSTATUS status = Kernel::loadDriver(
        mountManagerEntry, u"\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Services\\MountMgr",
        &m_mountManager);
    if (!NT_SUCCESS(status) || !m_mountManager->DeviceObject) {
        error = "mount manager did not start";
        return false;
    }
    linkOf(m_mountManager->DeviceObject).store(this);
    m_services.setBeforeUnload([this](DRIVER_OBJECT* driver) { driverUnloading(driver); });
    m_services.setOwnHandles(
        [this](DEVICE_OBJECT* device) { return m_volumes.holds(device) ? 1 : 0; });
    ::mkdir(m_config.drivesDir.c_str(), 0755);
    // A host that died left its letters' file systems and its export mounted: they go first.
    detachStaleMounts(m_config.drivesDir, false);
    detachStaleMounts(m_config.runtimeDir + "/devices", true);
    if (!m_export.start(m_config.runtimeDir + "/devices", error)) {
        logLine("no disk export: %s", error.c_str()); // letters then have nothing to mount
    }
    m_watch.start([this] { lookAtVolumes(); });
    // A volume that gains or loses its store, or a device that comes or goes, is looked at
    // when the kernel layer says so, whoever caused it.
    m_deviceEvents =
        Kernel::addDeviceEventListener([this](DEVICE_OBJECT*, DeviceEvent) { m_watch.wake(); });
    return true;
}

void DiskSystem::shutdown() {
    if (m_stopping.exchange(true)) {
        return;
    }
    if (m_mountManager && m_mountManager->DeviceObject) {
        linkOf(m_mountManager->DeviceObject).store(nullptr); // arrivals are no longer served
    }
    if (m_deviceEvents) {
        Kernel::removeDeviceEventListener(m_deviceEvents);
        m_deviceEvents = 0;
    }
    m_watch.stop();
    m_services.setBeforeUnload(nullptr);
    m_services.setOwnHandles(nullptr);
    {
        std::lock_guard lock(m_lock);
        for (auto& [letter, entry] : m_letters) {
            unmountLocked(entry, true);
            deleteLink(std::u16string(u"\\??\\") + char16_t(letter) + u":");
        }
        m_letters.clear();
        for (auto& [device, link] : m_volumeNames) {
            deleteLink(link);
        }
        m_volumeNames.clear();
    }
    m_export.stop();
    m_volumes.clear();
    if (m_mountManager) {
        Kernel::unloadDriver(m_mountManager);
        m_mountManager = nullptr;
    }
}

} // namespace Host::Disks
