// One of the driver's eight disks: a store and a cipher attached by the control device,
// requests checked in the caller's thread and served in order by the volume's worker.
#pragma once

#include "BackingStore.h"
#include "CipherJob.h"
#include "DeviceBase.h"
#include "HelperThread.h"
#include "Locks.h"
#include "OwnedString.h"
#include "kernel/ControlCodes.h"

#include "cipher/BlockCipher.h"
#include "kernel/Kernel.h"

#include <atomic>
#include <cstdint>

namespace Driver {

// What the query request reports about a mounted volume.
struct VolumeReport {
    uint8_t readOnly = 0;
    uint32_t storeKind = 0;
    uint64_t dataSize = 0;
    uint32_t cipherId = 0;
    uint64_t bytesRead = 0;
    uint64_t bytesWritten = 0;
    // The mount link with its terminator, or an empty string when none or too long.
    WCHAR mountLink[256] = {};
    // The file that holds the volume (file stores only; both 0 otherwise).
    uint64_t fileDevice = 0;
    uint64_t fileInode = 0;
};

class VolumeDevice final : public DeviceBase {
public:
    VolumeDevice(DEVICE_OBJECT* device, const UNICODE_STRING& deviceName,
                 const UNICODE_STRING& linkName);
    // Stops the worker, unmounts and releases everything the volume holds.
    ~VolumeDevice() override;

    // Numbers the volume and starts its worker.
    NTSTATUS start(int32_t number);

    NTSTATUS onCreate(IRP* irp) override;
    NTSTATUS onClose(IRP* irp) override;
    NTSTATUS onDeviceControl(IRP* irp) override;
    NTSTATUS onReadWrite(IRP* irp) override;

    // The volume table's side (control requests).
    bool hasStore() const;
    // Attaches a store and its cipher (null: stored plain) as one step; false, owning
    // nothing, when a store is attached already. The media's arrival and (on unmount) its
    // removal are reported to the kernel layer's listeners.
    bool attachStore(BackingStore* store, CipherPtr& cipher, bool readOnly);
    // Detaches and destroys the store and cipher once no request is being served with them.
    void unmount();
    // Gives the volume the letter and its link "\DosDevices\X:".
    bool reserveLetter(uint8_t letter);
    uint8_t driveLetter() const;
    bool hasMountLink() const;
    // False when no store is attached.
    bool report(VolumeReport& out) const;
    int32_t volumeNumber() const { return m_volumeNumber; }

private:
    bool attachStoreLocked(BackingStore* store, CipherPtr& cipher, bool readOnly);
    struct QueueEntry {
        LIST_ENTRY links;
        IRP* request;
        uint8_t* buffer;     // the request's mapped buffer
        uint64_t generation; // the mount the request was admitted for
    };

    // What admission needs, read at once under stateLock.
    struct Geometry {
        bool mounted;
        bool readOnly;
        uint64_t totalBytes;
        uint32_t sectorSize;
        uint32_t cipherUnit; // 0 without a cipher
        uint64_t generation;
    };

    // VolumeIo.cpp
    Geometry geometry() const;
    static NTSTATUS checkRange(const Geometry& geometry, uint64_t offset, uint64_t length);
    void countTransfer(bool isRead, uint32_t length, uint64_t generation);
    NTSTATUS enqueue(IRP* irp, uint8_t* buffer, uint64_t generation);
    static void cancelRoutine(DEVICE_OBJECT* device, IRP* irp);
    static void workerMain(void* context);
    void workerLoop();
    IRP* dequeue();
    NTSTATUS serve(IRP* irp);
    NTSTATUS serveRead(BackingStore& store, BlockCipher* cipher, uint64_t offset, uint32_t length,
                       uint8_t* buffer);
    NTSTATUS serveWrite(BackingStore& store, BlockCipher* cipher, uint64_t offset, uint32_t length,
                        const uint8_t* buffer);
    NTSTATUS readDecrypting(BackingStore& store, BlockCipher& cipher, uint64_t offset,
                            uint32_t length, uint8_t* buffer, uint8_t* target);
    NTSTATUS encryptWriting(BackingStore& store, BlockCipher& cipher, uint64_t offset,
                            uint32_t length, const uint8_t* buffer, uint8_t* copy);
    // False when a piece could not be transformed.
    bool transform(CipherJob::Kind kind, BlockCipher& cipher, const uint8_t* source,
                   uint8_t* target, uint64_t position, uint32_t length);
    uint8_t* scratch(uint32_t length);
    void completeCurrent(NTSTATUS status);
    void stopWorker();

    // VolumeControl.cpp
    NTSTATUS controlRequest(IRP* irp, IO_STACK_LOCATION* stack);
    NTSTATUS answerGeometry(IRP* irp, IO_STACK_LOCATION* stack);
    NTSTATUS answerVerify(IRP* irp, IO_STACK_LOCATION* stack);
    NTSTATUS answerPartitionEx(IRP* irp, IO_STACK_LOCATION* stack);
    NTSTATUS answerPartition(IRP* irp, IO_STACK_LOCATION* stack);
    NTSTATUS answerName(IRP* irp, IO_STACK_LOCATION* stack, const OwnedString& name);
    NTSTATUS answerSuggestedLink(IRP* irp, IO_STACK_LOCATION* stack);
    NTSTATUS linkCreated(IRP* irp, IO_STACK_LOCATION* stack);

    uint64_t m_totalBytes = 0;
    uint32_t m_sectorSize = 512;
    uint64_t m_sectorCount = 0;
    int32_t m_volumeNumber = -1;
    uint8_t m_readOnly = 0;
    // Counted in callers' threads, under stateLock.
    uint64_t m_bytesRead = 0;
    uint64_t m_bytesWritten = 0;
    OwnedString m_mountLink;
    uint8_t m_driveLetter = 0;
    uint32_t m_scratchCapacity = 0;
    uint8_t* m_scratchBlock = nullptr; // pool block; the scratch starts aligned inside it
    uint8_t* m_writeScratch = nullptr;
    OwnedString m_letterLink;
    OwnedString m_uniqueId;
    BackingStore* m_store = nullptr;
    CipherPtr m_cipher;
    KSEMAPHORE m_queueSemaphore;
    LIST_ENTRY m_queue;
    KSPIN_LOCK m_queueLock;
    IRP* m_currentRequest = nullptr;
    uint8_t* m_currentBuffer = nullptr;
    uint64_t m_currentGeneration = 0;
    // Guards the geometry, statistics, store and cipher pointers, letters, links, partition
    // and the current request. Taken before the cancel spin lock and the queue lock.
    mutable KSPIN_LOCK m_stateLock;
    HANDLE m_workerThread = nullptr;
    std::atomic<int32_t> m_openCount{0};
    Disk::PARTITION_INFORMATION m_partition{};
    // Held by the worker while it serves a request; unmount takes it after detaching and
    // before destroying, so a store or cipher is never destroyed under a request. Taken
    // before stateLock.
    SerialLock m_serveLock;
    // Takes a share of a long request's cipher work.
    HelperThread m_helper;
    // The cipher work of the request being served.
    CipherJob m_cipherJob;
    // Changes with every attach and detach; a request admitted for an earlier mount is not
    // served with a later one.
    uint64_t m_generation = 0;
};

} // namespace Driver
