// I/O request packets with one stack location, memory descriptors for direct I/O, completion,
// pending and cancellation.
#pragma once

#include "kernel/Objects.h"
#include "kernel/Sync.h"

#include <atomic>

struct KTHREAD;

namespace Kernel {

// Who sent a request: the caller-memory calls use the pid; access checks later use uid/gid.
struct CallerContext {
    int32_t pid = 0;
    uint32_t uid = 0;
    uint32_t gid = 0;

    static CallerContext self(); // this process
};

struct IrpPrivate;

} // namespace Kernel

// Memory descriptor: for an in-process request it describes the caller's buffer, which is
// mapped as it is.
struct MDL {
    MDL* Next;
    CSHORT Size;
    CSHORT MdlFlags;
    void* MappedSystemVa;
    void* StartVa;
    ULONG ByteCount;
    ULONG ByteOffset;
};
using PMDL = MDL*;

enum MM_PAGE_PRIORITY : uint32_t {
    LowPagePriority = 0,
    NormalPagePriority = 16,
    HighPagePriority = 32,
};
constexpr ULONG MdlMappingNoExecute = 0x40000000;

// Null when the mapping cannot be had (a test can make it fail: Kernel::failNextMdlMapping).
void* MmGetSystemAddressForMdlSafe(MDL* mdl, ULONG priority);
inline ULONG MmGetMdlByteCount(const MDL* mdl) {
    return mdl->ByteCount;
}
inline void* MmGetMdlVirtualAddress(const MDL* mdl) {
    return static_cast<char*>(mdl->StartVa) + mdl->ByteOffset;
}

// Stack location control bits.
constexpr UCHAR SL_PENDING_RETURNED = 0x01;

struct IO_STACK_LOCATION {
    UCHAR MajorFunction;
    UCHAR MinorFunction;
    UCHAR Flags;
    UCHAR Control;
    union {
        struct {
            void* SecurityContext;
            ULONG Options;
            USHORT FileAttributes;
            USHORT ShareAccess;
            ULONG EaLength;
        } Create;
        struct {
            ULONG Length;
            ULONG Key;
            LARGE_INTEGER ByteOffset;
        } Read;
        struct {
            ULONG Length;
            ULONG Key;
            LARGE_INTEGER ByteOffset;
        } Write;
        struct {
            ULONG OutputBufferLength;
            ULONG InputBufferLength;
            ULONG IoControlCode;
            void* Type3InputBuffer;
        } DeviceIoControl;
        struct {
            ULONG OutputBufferLength;
            ULONG InputBufferLength;
            ULONG FsControlCode;
            void* Type3InputBuffer;
        } FileSystemControl;
        struct {
            void* Argument1;
            void* Argument2;
            void* Argument3;
            void* Argument4;
        } Others;
    } Parameters;
    DEVICE_OBJECT* DeviceObject;
    FILE_OBJECT* FileObject;
};
using PIO_STACK_LOCATION = IO_STACK_LOCATION*;

using DRIVER_CANCEL = void(DEVICE_OBJECT* deviceObject, IRP* irp);
using PDRIVER_CANCEL = DRIVER_CANCEL*;

struct IRP {
    CSHORT Type;
    USHORT Size;
    MDL* MdlAddress; // DO_DIRECT_IO reads and writes, direct control codes
    ULONG Flags;
    union {
        IRP* MasterIrp;
        LONG IrpCount;
        void* SystemBuffer; // buffered I/O
    } AssociatedIrp;
    IO_STATUS_BLOCK IoStatus;
    KPROCESSOR_MODE RequestorMode;
    BOOLEAN PendingReturned;
    std::atomic<BOOLEAN> Cancel; // set under the cancel spin lock
    KIRQL CancelIrql;            // the level to pass to IoReleaseCancelSpinLock in a cancel routine
    std::atomic<PDRIVER_CANCEL> CancelRoutine;
    void* UserBuffer; // METHOD_NEITHER output, or the caller's buffer for neither-I/O devices
    struct {
        struct {
            void* DriverContext[4];
            KTHREAD* Thread;
            LIST_ENTRY ListEntry;
            IO_STACK_LOCATION* CurrentStackLocation;
            FILE_OBJECT* OriginalFileObject;
        } Overlay;
    } Tail;
    Kernel::CallerContext Caller;
    Kernel::IrpPrivate* KernelPrivate; // the I/O manager's record; drivers do not touch it
};

inline IO_STACK_LOCATION* IoGetCurrentIrpStackLocation(IRP* irp) {
    return irp->Tail.Overlay.CurrentStackLocation;
}

constexpr CCHAR IO_NO_INCREMENT = 0;
constexpr CCHAR IO_DISK_INCREMENT = 1;

// Records the final status already in irp->IoStatus and wakes the waiter. Completing twice is
// a driver fault (bug check). A cancel routine still set is cleared (and reported).
void IoCompleteRequest(IRP* irp, CCHAR priorityBoost);
#define IofCompleteRequest IoCompleteRequest
void IoMarkIrpPending(IRP* irp);
// Interlocked exchange; returns the previous routine.
PDRIVER_CANCEL IoSetCancelRoutine(IRP* irp, PDRIVER_CANCEL cancelRoutine);
// One global lock. A cancel routine is called holding it and must release it with
// IoReleaseCancelSpinLock(irp->CancelIrql).
void IoAcquireCancelSpinLock(KIRQL* irql);
void IoReleaseCancelSpinLock(KIRQL irql);
// Sets Cancel and calls the cancel routine if one is set; TRUE if it was called.
BOOLEAN IoCancelIrp(IRP* irp);

// Control codes.
constexpr ULONG METHOD_BUFFERED = 0;
constexpr ULONG METHOD_IN_DIRECT = 1;
constexpr ULONG METHOD_OUT_DIRECT = 2;
constexpr ULONG METHOD_NEITHER = 3;

constexpr ULONG CTL_CODE(ULONG deviceType, ULONG function, ULONG method, ULONG access) {
    return (deviceType << 16) | (access << 14) | (function << 2) | method;
}
constexpr ULONG METHOD_FROM_CTL_CODE(ULONG code) {
    return code & 3;
}
constexpr ULONG DEVICE_TYPE_FROM_CTL_CODE(ULONG code) {
    return (code & 0xFFFF0000) >> 16;
}
