/*
 * Handles the control device's create, close and device-control requests. Create and close keep a
 * count of open handles. Every control code is dispatched to its handler under one serial lock, so
 * control requests run one at a time, and close also drops the sessions of ended processes under
 * that lock. The destructor clears the recode state before stopping the recode helper.
 */
#include "ControlDevice.h"

namespace Driver {

ControlDevice::ControlDevice(DEVICE_OBJECT* device, const UNICODE_STRING& deviceName,
                             const UNICODE_STRING& linkName)
    : DeviceBase(device, deviceName, linkName) {}

ControlDevice::~ControlDevice() {
    clearRecode();
    m_recodeHelper.stop();
}

NTSTATUS ControlDevice::onCreate(IRP* irp) {
    m_openCount.fetch_add(1);
    return complete(irp, STATUS_SUCCESS);
}

NTSTATUS ControlDevice::onClose(IRP* irp) {
    m_openCount.fetch_sub(1);
    {
        SerialGuard serial(m_requestLock);
        // Any close may be the last handle of an ended process, so each close takes the lock and
        // sweeps the sessions.
        dropSessionsOfEndedProcesses();
    }
    return complete(irp, STATUS_SUCCESS);
}

NTSTATUS ControlDevice::onDeviceControl(IRP* irp) {
    // Information is zeroed first, so a handler that fails without setting it reports no bytes
    // returned.
    irp->IoStatus.Information = 0;
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    NTSTATUS status;
    {
        SerialGuard serial(m_requestLock);
        switch (stack->Parameters.DeviceIoControl.IoControlCode) {
        case VDisk::IOCTL_VDISK_RESERVE:
            status = reserve(irp, stack);
            break;
        case VDisk::IOCTL_VDISK_UNMOUNT:
            status = unmount(irp, stack);
            break;
        case VDisk::IOCTL_VDISK_MOUNT:
            status = mount(irp, stack);
            break;
        case VDisk::IOCTL_VDISK_QUERY:
            status = query(irp, stack);
            break;
        case VDisk::IOCTL_VDISK_BEGIN_RECODE:
            status = beginRecode(irp, stack);
            break;
        case VDisk::IOCTL_VDISK_END_RECODE:
            status = endRecode(irp, stack);
            break;
        case VDisk::IOCTL_VDISK_RECODE_BUFFER:
            status = recodeBuffer(irp, stack);
            break;
        case VDisk::IOCTL_VDISK_CLAIM_UNMOUNT:
            status = claimUnmount(irp, stack);
            break;
        case VDisk::IOCTL_VDISK_TAKE_UNMOUNT_CLAIM:
            status = takeUnmountClaim(irp, stack);
            break;
        default:
            // Unknown control codes fail as an invalid device request.
            status = STATUS_INVALID_DEVICE_REQUEST;
            break;
        }
    }
    // The request is completed only after the guard's scope has ended, so completion happens
    // outside the serial lock.
    return complete(irp, status);
}

} // namespace Driver
