// IoCompleteRequest: the driver is done with an IRP; buffered output reaches the caller and the
// waiting sender wakes.
#include "IoInternal.h"
#include "kernel/Debug.h"

#include <algorithm>

void IoCompleteRequest(IRP* irp, CCHAR) {
    Kernel::IrpPrivate* record = irp->KernelPrivate;
    if (record == nullptr)
        Kernel::bugCheck("IoCompleteRequest on an IRP the I/O manager did not send");
    if (irp->CancelRoutine.exchange(nullptr) != nullptr)
        DbgPrint("I/O manager: IRP %p completed with its cancel routine still set",
                 static_cast<void*>(irp));
    std::shared_ptr<void> keepAlive;
    std::shared_ptr<Kernel::OpenFile> file;
    {
        std::lock_guard lock(record->lock);
        if (record->completed)
            Kernel::bugCheck("IRP completed twice");
        irp->PendingReturned =
            (IoGetCurrentIrpStackLocation(irp)->Control & SL_PENDING_RETURNED) ? TRUE : FALSE;
        // Buffered output reaches the caller for success and warning statuses.
        if (record->copyOutTo != nullptr && !NT_ERROR(irp->IoStatus.Status)) {
            const size_t length = std::min<size_t>(irp->IoStatus.Information, record->copyOutLimit);
            RtlCopyMemory(record->copyOutTo, record->copyOutFrom, length);
        }
        record->completed = true;
        keepAlive = std::move(record->keepAlive);
        file = record->file;
    }
    record->done.notify_all();
    if (file)
        Kernel::endRequest(*file);
    // keepAlive goes last: it may free the request, record included.
}
