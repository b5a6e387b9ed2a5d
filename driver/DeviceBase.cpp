/*
 * Provides the behaviour shared by every device object: the base keeps the device pointer and
 * copies of its name and link, and by default completes each kind of request with a fixed status.
 * createDevice makes the device and its link and returns the extension where the derived object is
 * then constructed. destroy runs that object's destructor before deleting the device, because the
 * object lives inside the device's extension.
 */
#include "DeviceBase.h"

#include "Trace.h"

namespace Driver {

DeviceBase::DeviceBase(DEVICE_OBJECT* device, const UNICODE_STRING& deviceName,
                       const UNICODE_STRING& linkName)
    : m_device(device) {
    m_deviceName.assign(deviceName);
    // If the link name cannot be copied, the link is deleted at once, since the destructor finds
    // it only through m_linkName; constructed() then reports false.
    if (!m_linkName.assign(linkName)) {
        // Without its name the destructor could not find the link again.
        UNICODE_STRING link = linkName;
        IoDeleteSymbolicLink(&link);
    }
    m_device->Flags &= ~DO_DEVICE_INITIALIZING;
}

DeviceBase::~DeviceBase() {
    // A failed deletion is only traced; both names are released regardless.
    if (!m_linkName.empty() && !NT_SUCCESS(IoDeleteSymbolicLink(m_linkName.unicode()))) {
        char link[DeviceNameCapacity * 3];
        m_linkName.copyAnsi(link, sizeof(link));
        trace("Can not delete symbolic link %s\n", link);
    }
    m_deviceName.release();
    m_linkName.release();
}

void DeviceBase::destroy(DeviceBase* object) {
    // The device pointer is saved first: once the destructor has run, the object's fields may no
    // longer be read.
    DEVICE_OBJECT* device = object->m_device;
    // The destructor is called directly instead of delete, because the memory belongs to the
    // extension and is freed by IoDeleteDevice.
    object->~DeviceBase();
    IoDeleteDevice(device);
}

NTSTATUS DeviceBase::complete(IRP* irp, NTSTATUS status) {
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS DeviceBase::complete(IRP* irp, NTSTATUS status, uintptr_t information) {
    irp->IoStatus.Information = information;
    return complete(irp, status);
}

NTSTATUS DeviceBase::onCreate(IRP* irp) {
    return complete(irp, STATUS_SUCCESS);
}
NTSTATUS DeviceBase::onCleanup(IRP* irp) {
    return complete(irp, STATUS_INVALID_DEVICE_REQUEST);
}
NTSTATUS DeviceBase::onClose(IRP* irp) {
    return complete(irp, STATUS_SUCCESS);
}
NTSTATUS DeviceBase::onDeviceControl(IRP* irp) {
    return complete(irp, STATUS_INVALID_DEVICE_REQUEST);
}
NTSTATUS DeviceBase::onFlush(IRP* irp) {
    return complete(irp, STATUS_INVALID_DEVICE_REQUEST);
}
NTSTATUS DeviceBase::onInternalDeviceControl(IRP* irp) {
    return complete(irp, STATUS_INVALID_DEVICE_REQUEST);
}
NTSTATUS DeviceBase::onShutdown(IRP* irp) {
    return complete(irp, STATUS_INVALID_DEVICE_REQUEST);
}
NTSTATUS DeviceBase::onSystemControl(IRP* irp) {
    return complete(irp, STATUS_INVALID_DEVICE_REQUEST);
}

NTSTATUS DeviceBase::onReadWrite(IRP* irp) {
    // Any major function other than IRP_MJ_READ goes to onWrite.
    if (IoGetCurrentIrpStackLocation(irp)->MajorFunction == IRP_MJ_READ)
        return onRead(irp);
    return onWrite(irp);
}

// By default a read or write succeeds and moves no bytes.
NTSTATUS DeviceBase::onRead(IRP* irp) {
    return complete(irp, STATUS_SUCCESS, 0);
}
NTSTATUS DeviceBase::onWrite(IRP* irp) {
    return complete(irp, STATUS_SUCCESS, 0);
}

void* createDevice(DRIVER_OBJECT* driver, uint32_t extensionSize, const WCHAR* name,
                   uint32_t deviceType, uint32_t characteristics, uint32_t flags,
                   CreatedDevice& created, NTSTATUS& status) {
    created.name.append(u"\\Device\\").append(name);
    created.link.append(u"\\??\\").append(name);
    // ok() is false when an append did not fit the buffer of DeviceNameCapacity characters.
    if (!created.name.ok() || !created.link.ok()) {
        status = STATUS_INVALID_PARAMETER;
        return nullptr;
    }

    UNICODE_STRING deviceName = created.name.unicode();
    status = IoCreateDevice(driver, extensionSize, &deviceName, deviceType, characteristics,
                            (flags & DO_EXCLUSIVE) != 0, &created.device);
    if (!NT_SUCCESS(status))
        return nullptr;

    UNICODE_STRING linkName = created.link.unicode();
    status = IoCreateSymbolicLink(&linkName, &deviceName);
    if (!NT_SUCCESS(status)) {
        trace("Can not create symbolic link\n");
        // The device is deleted and the pointer cleared, so on failure the caller sees null both
        // in the result and in created.device.
        IoDeleteDevice(created.device);
        created.device = nullptr;
        return nullptr;
    }

    // Flags are set only once the link exists, so a device that is deleted on failure never
    // receives them.
    created.device->Flags |= flags;
    return created.device->DeviceExtension;
}

} // namespace Driver
