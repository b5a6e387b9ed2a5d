// Who may unmount a disk: the account whose request mounted it, and root. The unmount has two
// halves: the helper service (root) takes the letter and the file system away, then the
// program lets the driver drop the volume. The program first claims the unmount here under
// its own identity; the service goes on only when it can take that claim.
#include "CallerMemory.h"
#include "ControlDevice.h"
#include "VolumeDevice.h"

namespace Driver {

using namespace VDisk;

namespace {

// Long enough for the service's answer to a program that claimed just before asking it.
constexpr std::chrono::seconds ClaimLifetime{30};

NTSTATUS readVolumeNumber(IRP* irp, IO_STACK_LOCATION* stack, uint32_t& number) {
    if (stack->Parameters.DeviceIoControl.InputBufferLength < UnmountLength)
        return STATUS_INVALID_PARAMETER;
    int32_t asked = -1;
    NTSTATUS status =
        readCaller(irp, callerAddress(stack->Parameters.DeviceIoControl.Type3InputBuffer), &asked,
                   sizeof(asked));
    if (!NT_SUCCESS(status))
        return status;
    if (asked < 0 || asked >= int32_t(VolumeCount))
        return STATUS_INVALID_PARAMETER;
    number = uint32_t(asked);
    return STATUS_SUCCESS;
}

} // namespace

void ControlDevice::noteOwner(const IRP* irp, uint32_t number) {
    m_ownership[number] = Ownership{irp->Caller.uid, {}};
}

bool ControlDevice::mayUnmount(const IRP* irp, uint32_t number) const {
    const VolumeDevice* volume = m_volumes[number];
    // A volume without a store holds nobody's data (a reservation, or nothing at all).
    if (volume == nullptr || !volume->hasStore())
        return true;
    return irp->Caller.uid == 0 || irp->Caller.uid == m_ownership[number].uid;
}

NTSTATUS ControlDevice::claimUnmount(IRP* irp, IO_STACK_LOCATION* stack) {
    uint32_t number = 0;
    NTSTATUS status = readVolumeNumber(irp, stack, number);
    if (!NT_SUCCESS(status))
        return status;
    if (m_volumes[number] == nullptr)
        return STATUS_INVALID_PARAMETER;
    if (!mayUnmount(irp, number))
        return STATUS_ACCESS_DENIED;
    m_ownership[number].claimedUntil = std::chrono::steady_clock::now() + ClaimLifetime;
    return STATUS_SUCCESS;
}

NTSTATUS ControlDevice::takeUnmountClaim(IRP* irp, IO_STACK_LOCATION* stack) {
    uint32_t number = 0;
    NTSTATUS status = readVolumeNumber(irp, stack, number);
    if (!NT_SUCCESS(status))
        return status;
    if (irp->Caller.uid != 0 || m_volumes[number] == nullptr)
        return STATUS_ACCESS_DENIED;
    if (!m_volumes[number]->hasStore())
        return STATUS_SUCCESS;
    auto& claimedUntil = m_ownership[number].claimedUntil;
    const bool claimed = std::chrono::steady_clock::now() < claimedUntil;
    claimedUntil = {};
    return claimed ? STATUS_SUCCESS : STATUS_ACCESS_DENIED;
}

} // namespace Driver
