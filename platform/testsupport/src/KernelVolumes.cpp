/*
 * Sends the same reserve and mount records as DriverVolumes through Kernel::sendRequest and
 * returns the kernel's status instead of a bool; the request's information count is not used.
 */
#include "testsupport/KernelVolumes.h"

#include "VolumeRecords.h"

namespace TestSupport {

using namespace VDisk;

NTSTATUS reserveVolume(Kernel::FileHandle& control, char letter, tReservedVolume& volume) {
    ReserveRecord record(letter);
    // A low buffer that could not be allocated reports as STATUS_INSUFFICIENT_RESOURCES, before
    // any request is sent.
    if (!record.valid())
        return STATUS_INSUFFICIENT_RESOURCES;
    uint32_t information = 0;
    const NTSTATUS status = Kernel::sendRequest(
        control,
        Kernel::Request::deviceControl(IOCTL_VDISK_RESERVE, record.data(), sizeof(VDiskReserve),
                                       record.data(), sizeof(VDiskReserve)),
        &information);
    if (NT_SUCCESS(status))
        volume = record.answer();
    return status;
}

NTSTATUS mountOnVolume(Kernel::FileHandle& control, uint32_t number, const tVolumeMount& mount) {
    MountRecord record(number, mount);
    if (!record.valid())
        return STATUS_INSUFFICIENT_RESOURCES;
    uint32_t information = 0;
    return Kernel::sendRequest(control,
                               Kernel::Request::deviceControl(IOCTL_VDISK_MOUNT, record.data(),
                                                              sizeof(VDiskMount), nullptr, 0),
                               &information);
}

NTSTATUS reserveAndMount(Kernel::FileHandle& control, char letter, const tVolumeMount& mount,
                         tReservedVolume& volume) {
    const NTSTATUS status = reserveVolume(control, letter, volume);
    // On a failed reserve the caller gets the reserve's status, and no mount is attempted.
    return NT_SUCCESS(status) ? mountOnVolume(control, volume.number, mount) : status;
}

} // namespace TestSupport
