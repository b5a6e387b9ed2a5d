// Cancellation, pending marks and memory descriptor mapping.
#include "kernel/Irp.h"
#include "Internal.h"
#include "kernel/Debug.h"

#include <atomic>
#include <thread>
#include <unistd.h>

namespace Kernel {
namespace {

struct CancelLock {
    KSPIN_LOCK lock;
    std::atomic<std::thread::id> owner{};
};

CancelLock& cancelLock() {
    static CancelLock* instance = new CancelLock; // lives for the whole process
    return *instance;
}

} // namespace

CallerContext CallerContext::self() {
    return CallerContext{static_cast<int32_t>(::getpid()), static_cast<uint32_t>(::getuid()),
                         static_cast<uint32_t>(::getgid())};
}

} // namespace Kernel

void IoAcquireCancelSpinLock(KIRQL* irql) {
    Kernel::CancelLock& cancel = Kernel::cancelLock();
    KeAcquireSpinLock(&cancel.lock, irql);
    cancel.owner.store(std::this_thread::get_id());
}

void IoReleaseCancelSpinLock(KIRQL irql) {
    Kernel::CancelLock& cancel = Kernel::cancelLock();
    cancel.owner.store(std::thread::id{});
    KeReleaseSpinLock(&cancel.lock, irql);
}

BOOLEAN IoCancelIrp(IRP* irp) {
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    irp->Cancel = TRUE;
    PDRIVER_CANCEL routine = irp->CancelRoutine.exchange(nullptr);
    if (routine == nullptr) {
        IoReleaseCancelSpinLock(irql);
        return FALSE;
    }
    irp->CancelIrql = irql;
    routine(IoGetCurrentIrpStackLocation(irp)->DeviceObject, irp);
    // A routine that forgets to release the lock would stop every later cancel: release it here.
    if (Kernel::cancelLock().owner.load() == std::this_thread::get_id()) {
        DbgPrint("cancel routine %p returned holding the cancel spin lock",
                 reinterpret_cast<void*>(routine));
        IoReleaseCancelSpinLock(irql);
    }
    return TRUE;
}

PDRIVER_CANCEL IoSetCancelRoutine(IRP* irp, PDRIVER_CANCEL cancelRoutine) {
    return irp->CancelRoutine.exchange(cancelRoutine);
}

void IoMarkIrpPending(IRP* irp) {
    IoGetCurrentIrpStackLocation(irp)->Control |= SL_PENDING_RETURNED;
}

void* MmGetSystemAddressForMdlSafe(MDL* mdl, ULONG) {
    if (mdl == nullptr || Kernel::consumeFault(Kernel::FaultPoint::MdlMapping))
        return nullptr;
    if (mdl->MappedSystemVa != nullptr)
        return mdl->MappedSystemVa;
    return MmGetMdlVirtualAddress(mdl);
}
