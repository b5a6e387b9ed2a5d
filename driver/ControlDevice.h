// The control device: the volume table and the requests that mount, find, unmount and
// re-encrypt volumes.
#pragma once

#include "CipherJob.h"
#include "DeviceBase.h"
#include "HelperThread.h"
#include "Locks.h"
#include "shared/VDiskRecords.h"

#include "cipher/BlockCipher.h"
#include "kernel/Kernel.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace Driver {

class VolumeDevice;

class ControlDevice final : public DeviceBase {
public:
    ControlDevice(DEVICE_OBJECT* device, const UNICODE_STRING& deviceName,
                  const UNICODE_STRING& linkName);
    // Deletes the recode ciphers; the volumes live in their own devices.
    ~ControlDevice() override;

    NTSTATUS onCreate(IRP* irp) override;
    NTSTATUS onClose(IRP* irp) override;
    NTSTATUS onDeviceControl(IRP* irp) override;

    void setVolume(uint32_t number, VolumeDevice* volume) { m_volumes[number] = volume; }

private:
    // ControlRequests.cpp
    NTSTATUS reserve(IRP* irp, IO_STACK_LOCATION* stack);
    NTSTATUS unmount(IRP* irp, IO_STACK_LOCATION* stack);
    NTSTATUS mount(IRP* irp, IO_STACK_LOCATION* stack);
    NTSTATUS mountRecord(IRP* irp, VDisk::VDiskMount& record);
    NTSTATUS query(IRP* irp, IO_STACK_LOCATION* stack);

    // ControlOwners.cpp: a disk is unmounted by the account that mounted it, or by root.
    bool mayUnmount(const IRP* irp, uint32_t number) const;
    NTSTATUS claimUnmount(IRP* irp, IO_STACK_LOCATION* stack);
    NTSTATUS takeUnmountClaim(IRP* irp, IO_STACK_LOCATION* stack);
    void noteOwner(const IRP* irp, uint32_t number);

    // ControlRecode.cpp: each cipher change has its own keys, which only the process that
    // began it can use or end.
    struct RecodeSession {
        uint64_t id = 0;
        uint32_t uid = 0;
        int32_t pid = 0;
        CipherPtr from;
        CipherPtr to;
    };
    NTSTATUS beginRecode(IRP* irp, IO_STACK_LOCATION* stack);
    NTSTATUS recodeBuffer(IRP* irp, IO_STACK_LOCATION* stack);
    NTSTATUS endRecode(IRP* irp, IO_STACK_LOCATION* stack);
    RecodeSession* sessionOf(const IRP* irp, uint64_t id);
    void dropSession(size_t index);
    void dropSessionsOfEndedProcesses();
    void clearRecode();
    bool recodeShared(CipherJob::Kind kind, BlockCipher& cipher, uint8_t* data, uint64_t position,
                      uint32_t length);

    struct Ownership {
        uint32_t uid = 0;
        std::chrono::steady_clock::time_point claimedUntil{};
    };
    Ownership m_ownership[VDisk::VolumeCount];
    std::atomic<int32_t> m_openCount{0};
    VolumeDevice* m_volumes[VDisk::VolumeCount] = {};
    static constexpr size_t RecodeSessionCount = 32;
    static constexpr size_t RecodeSessionsPerAccount = 8;
    RecodeSession m_recodeSessions[RecodeSessionCount];
    // Long recode buffers are transformed whole, by the serving thread and this one together;
    // started with the first recode, stopped with the device.
    HelperThread m_recodeHelper;
    bool m_recodeHelperRunning = false;
    CipherJob m_recodeJob;
    // Control requests may come from several threads of the one client that holds the
    // device; they are served one at a time.
    SerialLock m_requestLock;
};

// Passwords in request records are read into buffers of this size (with the terminator).
constexpr size_t PasswordCapacity = 4096;

} // namespace Driver
