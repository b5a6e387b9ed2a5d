// Reserve, mount, query and unmount: the volume table's requests.
#include "BackingStore.h"
#include "CallerMemory.h"
#include "ControlDevice.h"
#include "FileStore.h"
#include "VolumeDevice.h"

#include "cipher/SecureWipe.h"
#include "shared/CipherIds.h"
#include "shared/DriveLetter.h"

#include <cstring>

namespace Driver {

using namespace VDisk;

namespace {

uint32_t inputLength(const IO_STACK_LOCATION* stack) {
    return stack->Parameters.DeviceIoControl.InputBufferLength;
}
uint32_t outputLength(const IO_STACK_LOCATION* stack) {
    return stack->Parameters.DeviceIoControl.OutputBufferLength;
}
// Requests here pass the caller's record address in Type3InputBuffer; the record is reached only
// through readCaller and writeCaller, and reserve and query write their answers back to that same
// address.
uint64_t recordAddress(const IO_STACK_LOCATION* stack) {
    return callerAddress(stack->Parameters.DeviceIoControl.Type3InputBuffer);
}

} // namespace

// Both buffer lengths must hold a whole record, because the answer is written to the input address
// and to the output buffer, and Information reports the record's size.
NTSTATUS ControlDevice::reserve(IRP* irp, IO_STACK_LOCATION* stack) {
    if (inputLength(stack) < ReserveLength || outputLength(stack) < ReserveLength)
        return STATUS_INVALID_PARAMETER;
    VDiskReserve record;
    NTSTATUS status = readCaller(irp, recordAddress(stack), &record, sizeof(record));
    if (!NT_SUCCESS(status))
        return status;
    // Only a letter makes a drive link.
    if (!DriveLetter::isLetter(record.driveLetter))
        return STATUS_INVALID_PARAMETER;

    VolumeDevice* volume = nullptr;
    uint32_t number = 0;
    for (; number < VolumeCount; ++number) {
        // A free entry is a volume device with no store; the lowest such number wins, so if
        // volumes 0 and 1 have stores and 2 has none, the reservation gets 2.
        if (m_volumes[number] != nullptr && !m_volumes[number]->hasStore()) {
            volume = m_volumes[number];
            break;
        }
    }
    // Every entry either lacks a device or already has a store.
    if (volume == nullptr)
        return STATUS_INVALID_PARAMETER;
    if (!volume->reserveLetter(record.driveLetter))
        return STATUS_INSUFFICIENT_RESOURCES;

    record.volumeNumber = number;
    // 1 when the chosen volume has no mount link yet, 0 when it has one.
    record.linkPending = volume->hasMountLink() ? 0 : 1;
    status = writeCaller(irp, recordAddress(stack), &record, sizeof(record));
    if (NT_SUCCESS(status))
        status = writeCaller(irp, callerAddress(irp->UserBuffer), &record, sizeof(record));
    if (!NT_SUCCESS(status))
        return status;
    irp->IoStatus.Information = sizeof(record);
    return STATUS_SUCCESS;
}

NTSTATUS ControlDevice::unmount(IRP* irp, IO_STACK_LOCATION* stack) {
    if (inputLength(stack) < UnmountLength)
        return STATUS_INVALID_PARAMETER;
    int32_t number;
    NTSTATUS status = readCaller(irp, recordAddress(stack), &number, sizeof(number));
    if (!NT_SUCCESS(status))
        return status;
    // The number is checked as a signed value before it indexes the table, so a negative number
    // from the caller is refused rather than wrapping.
    if (number < 0 || number >= int32_t(VolumeCount) || m_volumes[number] == nullptr)
        return STATUS_INVALID_PARAMETER;
    // Only mayUnmount is checked here; the claim set by claimUnmount is not consulted on this
    // path.
    if (!mayUnmount(irp, uint32_t(number)))
        return STATUS_ACCESS_DENIED;
    m_volumes[number]->unmount();
    return STATUS_SUCCESS;
}

NTSTATUS ControlDevice::mount(IRP* irp, IO_STACK_LOCATION* stack) {
    if (inputLength(stack) < MountLength)
        return STATUS_INVALID_PARAMETER;
    VDiskMount record;
    NTSTATUS status = readCaller(irp, recordAddress(stack), &record, sizeof(record));
    if (NT_SUCCESS(status))
        status = mountRecord(irp, record);
    // The record is wiped on success and on failure alike, since it carries the stored key and the
    // password's address.
    secureWipeObject(record);
    return status;
}

// Key the cipher first and attach store and cipher together, so the volume is never
// served without its cipher and a failed mount leaves the entry as it was.
NTSTATUS ControlDevice::mountRecord(IRP* irp, VDiskMount& record) {
    if (record.volumeNumber >= VolumeCount || m_volumes[record.volumeNumber] == nullptr)
        return STATUS_INVALID_PARAMETER;
    VolumeDevice& volume = *m_volumes[record.volumeNumber];
    // Checked before anything is opened: opening may create the file.
    if (volume.hasStore())
        return STATUS_DEVICE_BUSY;
    if (record.storeKind != VDisk::StoreKindMemory && record.storeKind != VDisk::StoreKindFile)
        return STATUS_INVALID_PARAMETER;

    // Stays null for cipher ids that do not encrypt, and the volume is then attached without a
    // cipher.
    CipherPtr cipher;
    if (CipherIds::isEncrypting(record.cipherId)) {
        cipher = createCipher(record.cipherId);
        if (!cipher)
            return STATUS_INSUFFICIENT_RESOURCES;
        KeyBytes<PasswordCapacity> password;
        auto* text = reinterpret_cast<char*>(password.data());
        NTSTATUS status = readCallerText(irp, record.password, text, password.size());
        if (!NT_SUCCESS(status))
            return status;
        if (!keyFromPassword(*cipher, text, record.storedKey))
            return STATUS_INSUFFICIENT_RESOURCES;
    }

    char path[FileStore::PathCapacity]; // as much as the file store can take
    // A memory store never reads a path, and a file record whose path address is 0 opens its store
    // without setPath.
    bool hasPath = record.storeKind == VDisk::StoreKindFile && record.path != 0;
    if (hasPath) {
        NTSTATUS status = readCallerText(irp, record.path, path, sizeof(path));
        if (!NT_SUCCESS(status))
            return status;
    }

    // From here on, each failure destroys the store before returning, so the entry keeps no store;
    // the cipher is released when its pointer goes out of scope.
    BackingStore* store = createStore(record.storeKind, record.readOnly != 0);
    if (store == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    if (hasPath && !store->setPath(path)) {
        destroyStore(store);
        return STATUS_INVALID_PARAMETER;
    }
    // Size and base offset must be set before open, which works on these values.
    store->setSize(record.dataSize);
    store->setBaseOffset(record.dataOffset);
    if (!store->open()) {
        destroyStore(store);
        return STATUS_INVALID_PARAMETER;
    }
    if (!volume.attachStore(store, cipher, record.readOnly != 0)) {
        destroyStore(store);
        return STATUS_DEVICE_BUSY;
    }
    // Recorded only after a successful attach; later unmount requests from other accounts are
    // compared against this uid.
    noteOwner(irp, record.volumeNumber);
    return STATUS_SUCCESS;
}

NTSTATUS ControlDevice::query(IRP* irp, IO_STACK_LOCATION* stack) {
    if (inputLength(stack) < QueryLength)
        return STATUS_INVALID_PARAMETER;
    uint64_t address = recordAddress(stack);
    uint8_t letter;
    NTSTATUS status = readCaller(irp, address, &letter, sizeof(letter));
    if (!NT_SUCCESS(status))
        return status;

    VolumeReport report;
    uint32_t number = 0;
    // The first volume with the asked letter whose report succeeds is chosen; a volume whose
    // report fails is passed over and the search goes on.
    for (; number < VolumeCount; ++number) {
        VolumeDevice* volume = m_volumes[number];
        if (volume != nullptr && volume->driveLetter() == letter && volume->report(report))
            break;
    }
    if (number == VolumeCount)
        return STATUS_INVALID_PARAMETER;

    // Only the answer's fields are written; padding and unused bytes stay as they were.
    VDiskQuery record;
    // Only the bytes before mountLink are read, so the local copy holds the caller's values in any
    // field that is not assigned below.
    status = readCaller(irp, address, &record, offsetof(VDiskQuery, mountLink));
    if (!NT_SUCCESS(status))
        return status;
    record.volumeNumber = number;
    record.readOnly = report.readOnly;
    record.storeKind = report.storeKind;
    record.dataSize = report.dataSize;
    record.cipherId = report.cipherId;
    record.bytesRead = report.bytesRead;
    record.bytesWritten = report.bytesWritten;
    size_t linkBytes = 0;
    // Counts the link's two-byte units up to the terminator: a three-unit link gives linkBytes 6,
    // and eight bytes are copied with the terminator.
    while (report.mountLink[linkBytes / 2] != 0)
        linkBytes += 2;
    std::memcpy(record.mountLink, report.mountLink, linkBytes + 2);

    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    constexpr size_t head = offsetof(VDiskQuery, volumeNumber);
    constexpr size_t headEnd = offsetof(VDiskQuery, notWritten);
    constexpr size_t tail = offsetof(VDiskQuery, bytesRead);
    constexpr size_t link = offsetof(VDiskQuery, mountLink);
    // Two writes: volumeNumber up to notWritten, then bytesRead through the link and its
    // terminator; everything between stays as the caller left it.
    status = writeCaller(irp, address + head, bytes + head, headEnd - head);
    if (NT_SUCCESS(status))
        status = writeCaller(irp, address + tail, bytes + tail, link - tail + linkBytes + 2);
    // The file's identity is written only when the caller's buffer is long enough for the longer
    // VDiskQueryFile record.
    if (NT_SUCCESS(status) && inputLength(stack) >= QueryFileLength) {
        const uint64_t identity[2] = {report.fileDevice, report.fileInode};
        status = writeCaller(irp, address + offsetof(VDiskQueryFile, fileDevice), identity,
                             sizeof identity);
    }
    return status;
}

} // namespace Driver
