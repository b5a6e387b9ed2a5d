/*
 * Builds the driver's devices at load and routes each request to the object living in the target
 * device's extension. start makes one control device first, then VDisk::VolumeCount volume
 * devices. Each device is named from a registry option, or a default, with its number appended.
 * Every volume is registered with the control device before it starts. Each device's extension is
 * raw memory that receives its object by placement new, which objectOf later casts back for
 * dispatch and for the destructor.
 */
#include "DriverInstance.h"

#include "ControlDevice.h"
#include "DeviceBase.h"
#include "Options.h"
#include "VolumeDevice.h"

#include <new>

namespace Driver {

DriverInstance* driverInstance = nullptr;

namespace {

constexpr const WCHAR* DefaultControlName = u"PelkDriveControl";
constexpr const WCHAR* DefaultVolumeName = u"PelkDriveVolume";

using BaseName = WideText<DeviceNameCapacity>;

// A base name from the registry must leave room in a formatted name for the prefix (the
// longer one is "\Device\"), the one-digit number and the terminator; a longer one is not
// used and the default applies.
constexpr size_t MaxBaseLength = DeviceNameCapacity - (sizeof("\\Device\\") - 1) - 1 - 1;
// The assert pins the arithmetic: a capacity of 128 characters, less 8 for the prefix, 1 for the
// digit and 1 for the terminator, leaves 118.
static_assert(MaxBaseLength == 118);

DeviceBase* objectOf(DEVICE_OBJECT* device) {
    return static_cast<DeviceBase*>(device->DeviceExtension);
}

} // namespace

DriverInstance::~DriverInstance() {
    // The walk covers every device the driver object lists, the control device included. next is
    // taken before destroy so the walk does not read a device after it is destroyed.
    DEVICE_OBJECT* device = m_driver->DeviceObject;
    while (device != nullptr) {
        DEVICE_OBJECT* next = device->NextDevice;
        DeviceBase::destroy(objectOf(device));
        device = next;
    }
    // The control device went with the list above, so only the pointer is cleared.
    m_control = nullptr;
}

NTSTATUS DriverInstance::start(const UNICODE_STRING* registryPath) {
    NTSTATUS status = createControl(registryPath);
    if (!NT_SUCCESS(status))
        return status;
    // Volumes come after the control device because each one is registered with it. When any
    // volume fails, the control device is destroyed here and the error is returned.
    status = createVolumes(registryPath);
    if (!NT_SUCCESS(status)) {
        DeviceBase::destroy(m_control);
        m_control = nullptr;
    }
    return status;
}

NTSTATUS DriverInstance::createControl(const UNICODE_STRING* registryPath) {
    BaseName name;
    readNameOption(registryPath, u"DeviceControlName", DefaultControlName, MaxBaseLength, name);
    // The control device always gets number 0, appended to its base name.
    name.appendNumber(0);
    if (!name.ok())
        return STATUS_INSUFFICIENT_RESOURCES;

    CreatedDevice created;
    NTSTATUS status;
    // The status createDevice reports is not passed on; a null extension is returned to the caller
    // as STATUS_INSUFFICIENT_RESOURCES.
    void* extension = createDevice(m_driver, sizeof(ControlDevice), name.text(),
                                   FILE_DEVICE_UNKNOWN, 0, DO_EXCLUSIVE, created, status);
    if (extension == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    UNICODE_STRING deviceName = created.name.unicode();
    UNICODE_STRING linkName = created.link.unicode();
    m_control = new (extension) ControlDevice(created.device, deviceName, linkName);
    if (!m_control->constructed())
        return STATUS_INSUFFICIENT_RESOURCES;
    return STATUS_SUCCESS;
}

NTSTATUS DriverInstance::createVolumes(const UNICODE_STRING* registryPath) {
    BaseName base;
    readNameOption(registryPath, u"DeviceVolumeName", DefaultVolumeName, MaxBaseLength, base);
    for (uint32_t number = 0; number < VDisk::VolumeCount; ++number) {
        // The name is copied from the base on each pass so numbers do not pile up: the third
        // volume is the base plus 2, not the base plus 012.
        BaseName name = base;
        name.appendNumber(number);
        if (!name.ok())
            return STATUS_INSUFFICIENT_RESOURCES;
        CreatedDevice created;
        NTSTATUS status;
        void* extension = createDevice(m_driver, sizeof(VolumeDevice), name.text(),
                                       FILE_DEVICE_DISK, 0, DO_DIRECT_IO, created, status);
        if (extension == nullptr)
            return STATUS_INSUFFICIENT_RESOURCES;
        UNICODE_STRING deviceName = created.name.unicode();
        UNICODE_STRING linkName = created.link.unicode();
        auto* volume = new (extension) VolumeDevice(created.device, deviceName, linkName);
        if (!volume->constructed())
            return STATUS_INSUFFICIENT_RESOURCES;
        // The volume is registered before start, so one whose start fails is still known to the
        // control device.
        m_control->setVolume(number, volume);
        status = volume->start(int32_t(number));
        if (!NT_SUCCESS(status))
            return status;
    }
    return STATUS_SUCCESS;
}

NTSTATUS DriverInstance::dispatch(DEVICE_OBJECT* device, IRP* irp) {
    DeviceBase* object = objectOf(device);
    // Cleared before any handler runs, so a handler that sets no byte count completes with zero.
    irp->IoStatus.Information = 0;
    switch (IoGetCurrentIrpStackLocation(irp)->MajorFunction) {
    case IRP_MJ_CREATE:
        return object->onCreate(irp);
    case IRP_MJ_CLEANUP:
        return object->onCleanup(irp);
    case IRP_MJ_CLOSE:
        return object->onClose(irp);
    case IRP_MJ_DEVICE_CONTROL:
        return object->onDeviceControl(irp);
    case IRP_MJ_FLUSH_BUFFERS:
        return object->onFlush(irp);
    case IRP_MJ_INTERNAL_DEVICE_CONTROL:
        return object->onInternalDeviceControl(irp);
    case IRP_MJ_SHUTDOWN:
        return object->onShutdown(irp);
    case IRP_MJ_SYSTEM_CONTROL:
        return object->onSystemControl(irp);
    case IRP_MJ_READ:
    case IRP_MJ_WRITE:
        return object->onReadWrite(irp);
    default:
        // Any major function not listed is completed at once as unsupported.
        return DeviceBase::complete(irp, STATUS_INVALID_DEVICE_REQUEST);
    }
}

} // namespace Driver
