/*
 * Sets up a volume device and manages the store attached to it. start names the volume and
 * launches the worker and helper threads. attachStore installs a store, its cipher and a fresh
 * partition description under m_stateLock. unmount detaches them, waits for any request being
 * served, then destroys them. Each attach and detach increments m_generation, so a request
 * admitted for an earlier mount is refused. Letters, links and reports are read and written under
 * m_stateLock.
 */
#include "VolumeDevice.h"

#include "Pool.h"
#include "kernel/DeviceEvents.h"
#include "shared/DriveLetter.h"

#include <cstdio>
#include <cstring>

namespace Driver {

VolumeDevice::VolumeDevice(DEVICE_OBJECT* device, const UNICODE_STRING& deviceName,
                           const UNICODE_STRING& linkName)
    : DeviceBase(device, deviceName, linkName) {
    // The semaphore counts queued requests plus the one extra release stopWorker makes, and it
    // starts at zero.
    KeInitializeSemaphore(&m_queueSemaphore, 0, 0x7FFFFFFF);
    InitializeListHead(&m_queue);
    KeInitializeSpinLock(&m_queueLock);
    KeInitializeSpinLock(&m_stateLock);
}

NTSTATUS VolumeDevice::start(int32_t number) {
    m_volumeNumber = number;
    m_currentRequest = nullptr;
    if (deviceObject()->Vpb != nullptr)
        deviceObject()->Vpb->SerialNumber = 0xFFFFFFFF;
    // Clearing this flag lets the I/O manager send requests to the device.
    deviceObject()->Flags &= ~DO_DEVICE_INITIALIZING;

    // "<device name>_<number>", built before the worker so a failure leaves nothing running.
    WideText<DeviceNameCapacity + 16> uniqueId;
    uniqueId.append(deviceName().buffer(), deviceName().byteLength() / sizeof(WCHAR));
    uniqueId.append(u"_").appendNumber(number);
    UNICODE_STRING uniqueText = uniqueId.unicode();
    if (!uniqueId.ok() || !m_uniqueId.assign(uniqueText))
        return STATUS_INSUFFICIENT_RESOURCES;

    NTSTATUS status = PsCreateSystemThread(&m_workerThread, THREAD_ALL_ACCESS, nullptr, nullptr,
                                           nullptr, &VolumeDevice::workerMain, this);
    if (!NT_SUCCESS(status))
        return status;
    // The worker is already running here even if the helper fails to start; the destructor stops
    // both.
    return m_helper.start();
}

VolumeDevice::~VolumeDevice() {
    // Stopping the worker first means no request is in service while the helper stops and the
    // store is destroyed.
    stopWorker();
    m_helper.stop();
    unmount();
    m_uniqueId.release();
    m_letterLink.release();
    poolFree(m_scratchBlock, QueueTag);
    m_scratchBlock = nullptr;
    m_writeScratch = nullptr;
    m_scratchCapacity = 0;
    m_mountLink.release();
}

NTSTATUS VolumeDevice::onCreate(IRP* irp) {
    m_openCount.fetch_add(1);
    return complete(irp, STATUS_SUCCESS);
}

NTSTATUS VolumeDevice::onClose(IRP* irp) {
    m_openCount.fetch_sub(1);
    return complete(irp, STATUS_SUCCESS);
}

bool VolumeDevice::hasStore() const {
    SpinLockGuard state(m_stateLock);
    return m_store != nullptr;
}

bool VolumeDevice::attachStore(BackingStore* store, CipherPtr& cipher, bool readOnly) {
    if (!attachStoreLocked(store, cipher, readOnly))
        return false;
    // The media change is reported after the state lock is released, once requests can already see
    // the store.
    IoReportMediaChange(deviceObject(), TRUE);
    return true;
}

bool VolumeDevice::attachStoreLocked(BackingStore* store, CipherPtr& cipher, bool readOnly) {
    SpinLockGuard state(m_stateLock);
    // A second attach is refused, and the caller keeps its cipher because nothing was moved.
    if (m_store != nullptr)
        return false;
    m_readOnly = readOnly ? 1 : 0;
    m_bytesRead = 0;
    m_bytesWritten = 0;
    m_store = store;
    m_sectorSize = store->sectorSize();
    // A 1,000,000-byte store with 512-byte sectors gives 1953 sectors and totalBytes 999,936,
    // leaving the last 64 bytes unused.
    m_sectorCount = store->size() / m_sectorSize;
    m_totalBytes = m_sectorCount * m_sectorSize;
    m_partition = Disk::PARTITION_INFORMATION{};
    m_partition.StartingOffset = m_sectorSize;
    m_partition.PartitionLength = int64_t(m_totalBytes);
    m_partition.HiddenSectors = 0;
    m_partition.PartitionNumber = 1;
    m_partition.PartitionType = 0;
    m_partition.BootIndicator = 0;
    m_partition.RecognizedPartition = 1;
    m_partition.RewritePartition = 0;
    m_cipher = std::move(cipher);
    // Requests admitted before this attach carry the old generation, so serve refuses them.
    ++m_generation;
    return true;
}

void VolumeDevice::unmount() {
    // Detach first: from here on requests find no media, and queued ones are not served.
    BackingStore* store;
    CipherPtr cipher;
    {
        SpinLockGuard state(m_stateLock);
        store = m_store;
        m_store = nullptr;
        cipher = std::move(m_cipher);
        // The letter is cleared, but the letter link string is kept.
        m_driveLetter = 0;
        ++m_generation;
    }
    // Then wait for a request the worker is serving with them.
    m_serveLock.acquire();
    m_serveLock.release();
    if (store != nullptr) {
        store->close();
        destroyStore(store);
    }
    cipher.reset();
    VPB* vpb = deviceObject()->Vpb;
    // A file system mounted on the volume is made to verify it on its next access.
    if (vpb != nullptr && (vpb->Flags & VPB_MOUNTED) != 0)
        deviceObject()->Flags |= DO_VERIFY_VOLUME;
    // A media change is reported only when a store was actually detached.
    if (store != nullptr)
        IoReportMediaChange(deviceObject(), FALSE);
}

bool VolumeDevice::reserveLetter(uint8_t letter) {
    const char upper = DriveLetter::upper(letter);
    // Any letter that upper maps to 0 is refused.
    if (upper == 0)
        return false;
    char text[32];
    std::snprintf(text, sizeof(text), "\\DosDevices\\%c:", upper);
    OwnedString link;
    if (!link.assignAnsi(text))
        return false;
    SpinLockGuard state(m_stateLock);
    // The swap leaves the previous link in link, so it is let go after the lock is released.
    m_letterLink.swap(link);
    m_driveLetter = letter;
    return true;
}

uint8_t VolumeDevice::driveLetter() const {
    SpinLockGuard state(m_stateLock);
    return m_driveLetter;
}

bool VolumeDevice::hasMountLink() const {
    SpinLockGuard state(m_stateLock);
    return !m_mountLink.empty();
}

bool VolumeDevice::report(VolumeReport& out) const {
    SpinLockGuard state(m_stateLock);
    if (m_store == nullptr)
        return false;
    out.readOnly = m_readOnly;
    out.storeKind = m_store->kind();
    out.dataSize = m_store->size();
    // A store kept plain, without a cipher, reports cipher id 0.
    out.cipherId = m_cipher ? m_cipher->cipherId : 0;
    out.bytesRead = m_bytesRead;
    out.bytesWritten = m_bytesWritten;
    // Both fields are zeroed first, so a store that fills in no identity reports 0 for each.
    out.fileDevice = out.fileInode = 0;
    m_store->fileIdentity(out.fileDevice, out.fileInode);
    out.mountLink[0] = 0;
    if (!m_mountLink.empty())
        m_mountLink.copyWide(out.mountLink, sizeof(out.mountLink));
    return true;
}

} // namespace Driver
