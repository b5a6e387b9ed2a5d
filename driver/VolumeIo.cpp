// The read/write path: admission in the caller's thread, the queue, and the worker.
#include "VolumeDevice.h"

#include "Pool.h"
#include "ServeHook.h"
#include "Trace.h"

#include <atomic>
#include <cstring>

namespace Driver {

namespace {

// O_DIRECT transfers need buffers aligned to the device's logical block.
constexpr uintptr_t DirectAlignment = 4096;

// The helper thread takes a share of a request's cipher work when what is left after the
// first piece would take longer than this (100 ns units): waking it costs tens of
// microseconds, and a fast cipher does a whole request of a megabyte in less.
constexpr int64_t ShareAbove = 1500;

std::atomic<ServeHook> serveHook{nullptr};

} // namespace

void setServeHook(ServeHook hook) {
    serveHook.store(hook);
}

VolumeDevice::Geometry VolumeDevice::geometry() const {
    SpinLockGuard state(m_stateLock);
    Geometry g;
    g.mounted = m_store != nullptr;
    g.readOnly = m_readOnly != 0;
    g.totalBytes = m_totalBytes;
    g.sectorSize = m_sectorSize;
    g.cipherUnit = m_cipher ? (m_cipher->blockSize() ? m_cipher->blockSize() : 1) : 0;
    g.generation = m_generation;
    return g;
}

NTSTATUS VolumeDevice::checkRange(const Geometry& geometry, uint64_t offset, uint64_t length) {
    if (!geometry.mounted)
        return STATUS_NO_MEDIA_IN_DEVICE;
    if (offset > geometry.totalBytes || length > geometry.totalBytes - offset ||
        length % geometry.sectorSize != 0)
        return STATUS_INVALID_PARAMETER;
    return STATUS_SUCCESS;
}

NTSTATUS VolumeDevice::onReadWrite(IRP* irp) {
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    bool isRead = stack->MajorFunction == IRP_MJ_READ;
    uint64_t offset = uint64_t(stack->Parameters.Read.ByteOffset.QuadPart);
    uint32_t length = stack->Parameters.Read.Length;

    Geometry g = geometry();
    NTSTATUS status = checkRange(g, offset, length);
    if (!NT_SUCCESS(status))
        return complete(irp, status, 0);
    if (length == 0)
        return complete(irp, STATUS_SUCCESS, 0);

    auto* buffer = irp->MdlAddress ? static_cast<uint8_t*>(MmGetSystemAddressForMdlSafe(
                                         irp->MdlAddress, NormalPagePriority))
                                   : nullptr;
    if (buffer == nullptr)
        return complete(irp, STATUS_INSUFFICIENT_RESOURCES, 0);

    if (!isRead && g.readOnly)
        return complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    countTransfer(isRead, length, g.generation);

    if (g.cipherUnit != 0 && (length % g.cipherUnit != 0 || offset % g.cipherUnit != 0)) {
        trace(isRead ? "READ FAULT: 0x%08X (0x%08X) (block size=%d\n"
                     : "WRITE FAULT: 0x%08X (0x%08X) (block size=%d\n",
              uint32_t(offset), length, int(g.cipherUnit));
        return complete(irp, STATUS_INVALID_PARAMETER, 0);
    }

    return enqueue(irp, buffer, g.generation);
}

// Counted for the mount the request was admitted for: when another thread has replaced it
// since, the request does not count toward the new one.
void VolumeDevice::countTransfer(bool isRead, uint32_t length, uint64_t generation) {
    SpinLockGuard state(m_stateLock);
    if (m_generation == generation)
        (isRead ? m_bytesRead : m_bytesWritten) += length;
}

NTSTATUS VolumeDevice::enqueue(IRP* irp, uint8_t* buffer, uint64_t generation) {
    // Allocated first, so a request that cannot be queued is completed rather than lost.
    auto* entry = static_cast<QueueEntry*>(poolAllocate(sizeof(QueueEntry), QueueTag));
    if (entry == nullptr)
        return complete(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
    entry->request = irp;
    entry->buffer = buffer;
    entry->generation = generation;

    SpinLockGuard state(m_stateLock);
    IoMarkIrpPending(irp);
    {
        CancelLockGuard cancel;
        IoSetCancelRoutine(irp, &VolumeDevice::cancelRoutine);
    }
    ExInterlockedInsertTailList(&m_queue, &entry->links, &m_queueLock);
    KeReleaseSemaphore(&m_queueSemaphore, 0, 1, FALSE);
    return STATUS_PENDING;
}

// Called with the cancel spin lock held. The request stays queued; the worker completes it.
void VolumeDevice::cancelRoutine(DEVICE_OBJECT*, IRP* irp) {
    trace("ERROR: ======> CANCEL DETECTED IRP %08X\n", uint32_t(reinterpret_cast<uintptr_t>(irp)));
    IoReleaseCancelSpinLock(irp->CancelIrql);
}

void VolumeDevice::workerMain(void* context) {
    static_cast<VolumeDevice*>(context)->workerLoop();
    PsTerminateSystemThread(STATUS_SUCCESS);
}

void VolumeDevice::workerLoop() {
    KeSetPriorityThread(KeGetCurrentThread(), LOW_REALTIME_PRIORITY);
    for (;;) {
        KeWaitForSingleObject(&m_queueSemaphore, Executive, KernelMode, FALSE, nullptr);
        IRP* irp = dequeue();
        if (irp == nullptr)
            break;
        bool cancelled;
        {
            CancelLockGuard cancel;
            cancelled = irp->Cancel;
        }
        completeCurrent(cancelled ? STATUS_CANCELLED : serve(irp));
    }
}

IRP* VolumeDevice::dequeue() {
    if (m_currentRequest != nullptr)
        return m_currentRequest;
    SpinLockGuard state(m_stateLock);
    LIST_ENTRY* links = ExInterlockedRemoveHeadList(&m_queue, &m_queueLock);
    if (links != nullptr) {
        QueueEntry* entry = CONTAINING_RECORD(links, QueueEntry, links);
        m_currentRequest = entry->request;
        m_currentBuffer = entry->buffer;
        m_currentGeneration = entry->generation;
        poolFree(entry, QueueTag);
    }
    return m_currentRequest;
}

NTSTATUS VolumeDevice::serve(IRP* irp) {
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    bool isRead = stack->MajorFunction == IRP_MJ_READ;
    uint64_t offset = uint64_t(stack->Parameters.Read.ByteOffset.QuadPart);
    uint32_t length = stack->Parameters.Read.Length;

    NTSTATUS status;
    {
        SerialGuard serving(m_serveLock);
        BackingStore* store;
        BlockCipher* cipher;
        {
            SpinLockGuard state(m_stateLock);
            // Unmounted (or mounted anew) since the request was admitted.
            if (m_store == nullptr || m_generation != m_currentGeneration)
                return STATUS_NO_MEDIA_IN_DEVICE;
            store = m_store;
            cipher = m_cipher.get();
        }
        if (ServeHook hook = serveHook.load())
            hook(m_volumeNumber);
        status = isRead ? serveRead(*store, cipher, offset, length, m_currentBuffer)
                        : serveWrite(*store, cipher, offset, length, m_currentBuffer);
    }
    if (NT_SUCCESS(status)) {
        bool cancelled;
        {
            CancelLockGuard cancel;
            cancelled = irp->Cancel;
        }
        if (cancelled) {
            trace("ERROR ====> irp was cancelled!\n");
            status = STATUS_CANCELLED;
        }
    }
    return status;
}

NTSTATUS VolumeDevice::serveRead(BackingStore& store, BlockCipher* cipher, uint64_t offset,
                                 uint32_t length, uint8_t* buffer) {
    bool aligned = reinterpret_cast<uintptr_t>(buffer) % DirectAlignment == 0;
    uint8_t* target = aligned ? buffer : scratch(length);
    if (target == nullptr) {
        trace("(!!!) ERROR: can not allocate %d\n", int(length));
        return STATUS_INVALID_PARAMETER;
    }
    if (cipher != nullptr)
        return readDecrypting(store, *cipher, offset, length, buffer, target);
    if (!store.read(offset, length, target)) {
        trace("(!!!) ERROR yyy0\n");
        return STATUS_INVALID_PARAMETER;
    }
    if (!aligned)
        std::memcpy(buffer, target, length);
    return STATUS_SUCCESS;
}

// Read in one piece, then unmasked and decrypted into the caller's buffer.
NTSTATUS VolumeDevice::readDecrypting(BackingStore& store, BlockCipher& cipher, uint64_t offset,
                                      uint32_t length, uint8_t* buffer, uint8_t* target) {
    // Bytes the store read ahead are decrypted where they lie, without a copy first.
    const uint8_t* source = store.held(offset, length);
    if (source == nullptr && !store.read(offset, length, target)) {
        trace("(!!!) ERROR yyy0\n");
        return STATUS_INVALID_PARAMETER;
    }
    const bool wasHeld = source != nullptr;
    if (!wasHeld)
        source = target;
    const bool opened = transform(CipherJob::Kind::Open, cipher, source, buffer, offset, length);
    if (wasHeld)
        store.noteRead(offset, length);
    if (!opened) {
        uint32_t address = uint32_t(reinterpret_cast<uintptr_t>(buffer));
        trace("(!!!) ERROR xxx0: 0x%08X 0x%08X 0x%08X\n", address, address, length);
        return STATUS_INVALID_PARAMETER;
    }
    return STATUS_SUCCESS;
}

NTSTATUS VolumeDevice::serveWrite(BackingStore& store, BlockCipher* cipher, uint64_t offset,
                                  uint32_t length, const uint8_t* buffer) {
    bool aligned = reinterpret_cast<uintptr_t>(buffer) % DirectAlignment == 0;
    if (cipher == nullptr && aligned) {
        if (!store.write(offset, length, buffer)) {
            trace("(!!!) ERROR yyy1\n");
            return STATUS_INVALID_PARAMETER;
        }
        return STATUS_SUCCESS;
    }
    uint8_t* copy = scratch(length);
    if (copy == nullptr) {
        trace("(!!!) ERROR: can not allocate %d\n", int(length));
        return STATUS_INVALID_PARAMETER;
    }
    if (cipher != nullptr)
        return encryptWriting(store, *cipher, offset, length, buffer, copy);
    std::memcpy(copy, buffer, length);
    if (!store.write(offset, length, copy)) {
        trace("(!!!) ERROR yyy1\n");
        return STATUS_INVALID_PARAMETER;
    }
    return STATUS_SUCCESS;
}

// Sealed into the scratch buffer, then written in one piece; the caller's buffer is never
// changed.
NTSTATUS VolumeDevice::encryptWriting(BackingStore& store, BlockCipher& cipher, uint64_t offset,
                                      uint32_t length, const uint8_t* buffer, uint8_t* copy) {
    if (!transform(CipherJob::Kind::Seal, cipher, buffer, copy, offset, length)) {
        uint32_t address = uint32_t(reinterpret_cast<uintptr_t>(buffer));
        trace("(!!!) ERROR xxx1: 0x%08X 0x%08X 0x%08X\n", address, address, length);
        return STATUS_INVALID_PARAMETER;
    }
    if (!store.write(offset, length, copy)) {
        trace("(!!!) ERROR yyy1\n");
        return STATUS_INVALID_PARAMETER;
    }
    return STATUS_SUCCESS;
}

// The worker takes pieces until none are left; the helper takes them too when the first
// piece shows that the rest is worth waking it.
bool VolumeDevice::transform(CipherJob::Kind kind, BlockCipher& cipher, const uint8_t* source,
                             uint8_t* target, uint64_t position, uint32_t length) {
    m_cipherJob.reset(kind, cipher, source, target, position, length);
    LARGE_INTEGER start, now;
    KeQuerySystemTime(&start);
    m_cipherJob.takeNext();
    KeQuerySystemTime(&now);
    bool shared =
        m_cipherJob.pieceCount() > 1 &&
        (now.QuadPart - start.QuadPart) * int64_t(m_cipherJob.pieceCount() - 1) > ShareAbove;
    if (shared)
        m_helper.share(m_cipherJob);
    while (m_cipherJob.takeNext()) {
    }
    if (shared)
        m_helper.withdraw(m_cipherJob);
    return !m_cipherJob.failed();
}

// The per-volume scratch buffer: reused while large enough, replaced when a longer request
// comes; aligned for direct transfers.
uint8_t* VolumeDevice::scratch(uint32_t length) {
    if (m_scratchCapacity >= length && m_writeScratch != nullptr)
        return m_writeScratch;
    poolFree(m_scratchBlock, QueueTag);
    m_scratchBlock = nullptr;
    m_writeScratch = nullptr;
    m_scratchCapacity = 0;
    auto* block = static_cast<uint8_t*>(poolAllocate(size_t(length) + DirectAlignment, QueueTag));
    if (block == nullptr)
        return nullptr;
    uintptr_t start =
        (reinterpret_cast<uintptr_t>(block) + DirectAlignment - 1) & ~(DirectAlignment - 1);
    m_scratchBlock = block;
    m_writeScratch = reinterpret_cast<uint8_t*>(start);
    m_scratchCapacity = length;
    return m_writeScratch;
}

void VolumeDevice::completeCurrent(NTSTATUS status) {
    SpinLockGuard state(m_stateLock);
    IRP* irp = m_currentRequest;
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    bool transfer = stack->MajorFunction == IRP_MJ_READ || stack->MajorFunction == IRP_MJ_WRITE;
    irp->IoStatus.Information = transfer ? stack->Parameters.Read.Length : 0;
    irp->IoStatus.Status = status;
    {
        CancelLockGuard cancel;
        IoSetCancelRoutine(irp, nullptr);
    }
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    m_currentRequest = nullptr;
    m_currentBuffer = nullptr;
}

void VolumeDevice::stopWorker() {
    if (m_workerThread == nullptr)
        return;
    // One count more than there are requests: the worker finds the queue empty and ends.
    KeReleaseSemaphore(&m_queueSemaphore, 0, 1, FALSE);
    ZwWaitForSingleObject(m_workerThread, FALSE, nullptr);
    ZwClose(m_workerThread);
    m_workerThread = nullptr;
}

} // namespace Driver
