// The disk and mount-manager requests a volume answers.
#include "VolumeDevice.h"

#include <cstring>

namespace Driver {

using namespace Disk;

namespace {

// A buffered request carries its input in this system buffer, and the answer is written back into
// the same buffer.
void* systemBuffer(IRP* irp) {
    return irp->AssociatedIrp.SystemBuffer;
}
uint32_t outputLength(const IO_STACK_LOCATION* stack) {
    return stack->Parameters.DeviceIoControl.OutputBufferLength;
}
uint32_t inputLength(const IO_STACK_LOCATION* stack) {
    return stack->Parameters.DeviceIoControl.InputBufferLength;
}

} // namespace

// While no store is attached, every control request fails with no media, including the
// mount-manager name queries.
NTSTATUS VolumeDevice::onDeviceControl(IRP* irp) {
    if (!hasStore())
        return complete(irp, STATUS_NO_MEDIA_IN_DEVICE, 0);
    irp->IoStatus.Information = 0;
    return controlRequest(irp, IoGetCurrentIrpStackLocation(irp));
}

NTSTATUS VolumeDevice::controlRequest(IRP* irp, IO_STACK_LOCATION* stack) {
    switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_DISK_GET_DRIVE_GEOMETRY:
    case IOCTL_DISK_GET_MEDIA_TYPES:
        return answerGeometry(irp, stack);
    case IOCTL_DISK_VERIFY:
        return answerVerify(irp, stack);
    case IOCTL_DISK_IS_WRITABLE:
        // A read-only mount reports itself as write-protected rather than failing the query.
        return complete(irp, geometry().readOnly ? STATUS_MEDIA_WRITE_PROTECTED : STATUS_SUCCESS);
    case IOCTL_DISK_GET_PARTITION_INFO_EX:
        return answerPartitionEx(irp, stack);
    case IOCTL_DISK_GET_PARTITION_INFO:
        return answerPartition(irp, stack);
    case IOCTL_DISK_GET_LENGTH_INFO: {
        // The size must match exactly, so a larger output buffer is refused too.
        if (outputLength(stack) != sizeof(GET_LENGTH_INFORMATION))
            return complete(irp, STATUS_BUFFER_TOO_SMALL);
        // totalBytes is the sector count times the sector size, so a store's trailing partial
        // sector is never reported.
        GET_LENGTH_INFORMATION info{int64_t(geometry().totalBytes)};
        std::memcpy(systemBuffer(irp), &info, sizeof(info));
        return complete(irp, STATUS_SUCCESS, sizeof(info));
    }
    case IOCTL_DISK_CHECK_VERIFY:
    case IOCTL_STORAGE_CHECK_VERIFY2:
    case IOCTL_STORAGE_CHECK_VERIFY:
        // The change count is always 0. A caller without room for it still gets success, with no
        // data.
        if (outputLength(stack) >= sizeof(uint32_t)) {
            uint32_t changeCount = 0;
            std::memcpy(systemBuffer(irp), &changeCount, sizeof(changeCount));
            return complete(irp, STATUS_SUCCESS, sizeof(changeCount));
        }
        return complete(irp, STATUS_SUCCESS);
    case IOCTL_DISK_SET_PARTITION_INFO: {
        if (inputLength(stack) < sizeof(SET_PARTITION_INFORMATION))
            return complete(irp, STATUS_INVALID_PARAMETER);
        // Only the first byte, the new partition type, is taken from the input. It is changed
        // under the state lock because answerPartition copies m_partition under that lock.
        uint8_t type = static_cast<const uint8_t*>(systemBuffer(irp))[0];
        SpinLockGuard state(m_stateLock);
        m_partition.PartitionType = type;
        return complete(irp, STATUS_SUCCESS);
    }
    case IOCTL_MOUNTDEV_QUERY_UNIQUE_ID:
        return answerName(irp, stack, m_uniqueId);
    case IOCTL_MOUNTDEV_QUERY_DEVICE_NAME:
        return answerName(irp, stack, deviceName());
    case IOCTL_MOUNTDEV_QUERY_SUGGESTED_LINK_NAME:
        return answerSuggestedLink(irp, stack);
    case IOCTL_MOUNTDEV_LINK_CREATED:
        return linkCreated(irp, stack);
    default:
        return complete(irp, STATUS_INVALID_DEVICE_REQUEST);
    }
}

// One sector per track and one track per cylinder make Cylinders equal the sector count: 2048
// sectors of 512 bytes give 2048 cylinders. MEDIA_TYPES gets this same single answer.
NTSTATUS VolumeDevice::answerGeometry(IRP* irp, IO_STACK_LOCATION* stack) {
    if (outputLength(stack) < sizeof(DISK_GEOMETRY))
        return complete(irp, STATUS_INVALID_PARAMETER);
    DISK_GEOMETRY answer{};
    {
        SpinLockGuard state(m_stateLock);
        answer.Cylinders = int64_t(m_sectorCount);
        answer.BytesPerSector = m_sectorSize;
    }
    answer.MediaType = FixedMedia;
    answer.TracksPerCylinder = 1;
    answer.SectorsPerTrack = 1;
    std::memcpy(systemBuffer(irp), &answer, sizeof(answer));
    return complete(irp, STATUS_SUCCESS, sizeof(answer));
}

// The read/write admission without the transfer.
NTSTATUS VolumeDevice::answerVerify(IRP* irp, IO_STACK_LOCATION* stack) {
    Geometry g = geometry();
    if (g.readOnly)
        return complete(irp, STATUS_MEDIA_WRITE_PROTECTED);
    // Only VerifyInputLength bytes are copied in, and any rest of verify stays zero.
    if (inputLength(stack) < VerifyInputLength)
        return complete(irp, STATUS_INVALID_PARAMETER);
    VERIFY_INFORMATION verify{};
    std::memcpy(&verify, systemBuffer(irp), VerifyInputLength);
    NTSTATUS status = checkRange(g, uint64_t(verify.StartingOffset), verify.Length);
    if (!NT_SUCCESS(status))
        return complete(irp, status);
    // The range is only checked, never read. A valid range completes with its length as the bytes
    // verified, while a read-only volume refuses every verify.
    return complete(irp, STATUS_SUCCESS, verify.Length);
}

NTSTATUS VolumeDevice::answerPartitionEx(IRP* irp, IO_STACK_LOCATION* stack) {
    if (outputLength(stack) < sizeof(PARTITION_INFORMATION_EX))
        return complete(irp, STATUS_INVALID_PARAMETER);
    PARTITION_INFORMATION_EX answer;
    // Zeroing first leaves every field not set below, padding included, as zero in the answer.
    std::memset(&answer, 0, sizeof(answer));
    answer.PartitionStyle = PartitionStyleMbr;
    {
        SpinLockGuard state(m_stateLock);
        // These come from attach: the start is one sector in, the length is all of totalBytes, and
        // HiddenSectors is 0.
        answer.StartingOffset = m_partition.StartingOffset;
        answer.PartitionLength = m_partition.PartitionLength;
        answer.Mbr.HiddenSectors = m_partition.HiddenSectors;
    }
    answer.PartitionNumber = 0;
    answer.RewritePartition = 0;
    // The type is reported as 0 here even after SET_PARTITION_INFO, whereas answerPartition
    // returns the stored type.
    answer.Mbr.PartitionType = 0;
    answer.Mbr.BootIndicator = 0;
    answer.Mbr.RecognizedPartition = 0;
    std::memcpy(systemBuffer(irp), &answer, sizeof(answer));
    return complete(irp, STATUS_SUCCESS, sizeof(answer));
}

NTSTATUS VolumeDevice::answerPartition(IRP* irp, IO_STACK_LOCATION* stack) {
    if (outputLength(stack) < sizeof(PARTITION_INFORMATION))
        return complete(irp, STATUS_INVALID_PARAMETER);
    PARTITION_INFORMATION answer;
    {
        SpinLockGuard state(m_stateLock);
        // The copy is taken under the lock so a concurrent type change cannot tear it. The output
        // buffer is filled after the lock is released.
        answer = m_partition;
    }
    std::memcpy(systemBuffer(irp), &answer, sizeof(answer));
    return complete(irp, STATUS_SUCCESS, sizeof(answer));
}

// A 16-bit length followed by the name's bytes; when the output is too short only the
// length goes back, set to what the caller should ask again with.
NTSTATUS VolumeDevice::answerName(IRP* irp, IO_STACK_LOCATION* stack, const OwnedString& name) {
    uint32_t available = outputLength(stack);
    // Four bytes are required so that even the overflow answer fits.
    if (available < 4)
        return complete(irp, STATUS_INVALID_PARAMETER);
    auto* out = static_cast<uint8_t*>(systemBuffer(irp));
    uint16_t length = name.byteLength();
    if (available >= uint32_t(length) + 2) {
        std::memcpy(out, &length, sizeof(length));
        std::memcpy(out + 2, name.buffer(), length);
        return complete(irp, STATUS_SUCCESS, length + 2u);
    }
    // The size to ask again with is the name's length plus four. A 40-byte name with a 16-byte
    // output writes 44 into the first two bytes, with Information 4 and STATUS_BUFFER_OVERFLOW.
    uint16_t needed = static_cast<uint16_t>(length + 4);
    std::memcpy(out, &needed, sizeof(needed));
    return complete(irp, STATUS_BUFFER_OVERFLOW, 4);
}

NTSTATUS VolumeDevice::answerSuggestedLink(IRP* irp, IO_STACK_LOCATION* stack) {
    OwnedString link;
    {
        SpinLockGuard state(m_stateLock);
        // The link is copied under the lock so the answer below works on a private copy. A failed
        // copy is reported as a lack of resources.
        if (!m_letterLink.empty() && !link.assign(*m_letterLink.unicode()))
            return complete(irp, STATUS_INSUFFICIENT_RESOURCES);
    }
    // A volume with no reserved letter has no link to suggest.
    if (link.empty())
        return complete(irp, STATUS_INVALID_DEVICE_REQUEST);
    uint32_t available = outputLength(stack);
    // Layout: two flag bytes, the 16-bit length at offset 2, and the name from offset 4.
    if (available < 6)
        return complete(irp, STATUS_INVALID_PARAMETER);
    auto* out = static_cast<uint8_t*>(systemBuffer(irp));
    uint16_t length = link.byteLength();
    out[0] = 0; // UseOnlyIfThereAreNoOtherLinks = FALSE
    out[1] = 0;
    // For "\DosDevices\X:", 14 wide characters make 28 bytes, so 32 bytes are needed. A shorter
    // output gets 32 in the length field and Information 6.
    if (available >= uint32_t(length) + 4) {
        std::memcpy(out + 2, &length, sizeof(length));
        std::memcpy(out + 4, link.buffer(), length);
        return complete(irp, STATUS_SUCCESS, length + 4u);
    }
    uint16_t needed = static_cast<uint16_t>(length + 4);
    std::memcpy(out + 2, &needed, sizeof(needed));
    return complete(irp, STATUS_BUFFER_OVERFLOW, 6);
}

// The first link the mount manager reports is kept; later ones are ignored.
NTSTATUS VolumeDevice::linkCreated(IRP* irp, IO_STACK_LOCATION* stack) {
    // The input is a 16-bit byte length followed by the name's wide characters.
    uint32_t available = inputLength(stack);
    if (available < 4)
        return complete(irp, STATUS_INVALID_PARAMETER);
    const auto* in = static_cast<const uint8_t*>(systemBuffer(irp));
    uint16_t length;
    std::memcpy(&length, in, sizeof(length));
    // The name must lie inside the input and be whole wide characters.
    if (uint32_t(length) + 2 > available || length % sizeof(WCHAR) != 0)
        return complete(irp, STATUS_INVALID_PARAMETER);
    OwnedString link;
    {
        SpinLockGuard state(m_stateLock);
        // The link is checked before allocating, so a volume that already holds a link makes no
        // copy.
        if (!m_mountLink.empty())
            return complete(irp, STATUS_SUCCESS);
    }
    // The copy is made outside the spin lock. Emptiness is checked again under the lock because
    // another link notice may have stored its link meanwhile, and that first one stays.
    if (!link.assignBytes(in + 2, length))
        return complete(irp, STATUS_INSUFFICIENT_RESOURCES);
    SpinLockGuard state(m_stateLock);
    if (m_mountLink.empty())
        m_mountLink.swap(link);
    return complete(irp, STATUS_SUCCESS);
}

} // namespace Driver
