// Sending requests: a Request becomes an IRP, goes to the driver's routine for its major
// function, and is waited for or handed back pending.
#include "IoInternal.h"
#include "Namespace.h"
#include "RequestState.h"
#include "kernel/Debug.h"

namespace Kernel {

// Counts requests that reached a driver routine and are not yet completed. The matching decrement
// is endRequest, which IoCompleteRequest calls, so each beginRequest must be followed by one
// completion of that IRP.
void beginRequest(OpenFile& file) {
    std::lock_guard lock(file.lock);
    file.inFlight += 1;
}

// The counter changes under file.lock, but idle is notified only after the lock is released, so
// woken waiters can take the lock at once.
void endRequest(OpenFile& file) {
    {
        std::lock_guard lock(file.lock);
        file.inFlight -= 1;
    }
    file.idle.notify_all();
}

// A deleted device or a failed buffer setup finishes the request on the spot, with no driver call
// and no change to inFlight. Otherwise the driver routine runs on the calling thread, and the
// state is returned whether the request completed or is still pending.
std::shared_ptr<PendingRequest> dispatch(const std::shared_ptr<OpenFile>& file,
                                         const Request& request) {
    auto state = std::make_shared<RequestState>(file);
    DEVICE_OBJECT* device = file->device;
    DRIVER_OBJECT* driver;
    {
        // The deleted flag and the driver pointer are read together, under the namespace lock, in
        // one step.
        std::lock_guard guard(namespaceLock());
        driver = device->Bookkeeping.deleted ? nullptr : device->DriverObject;
    }
    if (driver == nullptr) {
        state->completeWithoutDriver(STATUS_NO_SUCH_DEVICE);
        return state;
    }
    if (!state->prepare(request)) {
        state->completeWithoutDriver(STATUS_INSUFFICIENT_RESOURCES);
        return state;
    }
    // Values above IRP_MJ_MAXIMUM_FUNCTION would index past MajorFunction, so they go to
    // invalidDeviceRequest, as empty slots do.
    PDRIVER_DISPATCH routine = request.majorFunction <= IRP_MJ_MAXIMUM_FUNCTION
                                   ? driver->MajorFunction[request.majorFunction]
                                   : nullptr;
    if (routine == nullptr)
        routine = invalidDeviceRequest;
    // Both must be in place before the routine runs, because the driver may complete the IRP
    // during the call, and completion calls endRequest and drops keepAlive.
    beginRequest(*file);
    state->keepAliveUntilCompleted(state);
    IRP* irp = state->irp();
    const NTSTATUS status = routine(device, irp);
    // A routine that returns a final status without calling IoCompleteRequest is completed here
    // with that status, so waiters still wake and inFlight stays balanced. STATUS_PENDING leaves
    // completion to the driver.
    if (status != STATUS_PENDING && !state->completed()) {
        DbgPrint("I/O manager: dispatch returned 0x%08X for IRP %p without completing it",
                 static_cast<unsigned>(status), static_cast<void*>(irp));
        irp->IoStatus.Status = status;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
    }
    return state;
}

// Blocks until completion; information is narrowed to 32 bits.
NTSTATUS dispatchAndWait(const std::shared_ptr<OpenFile>& file, const Request& request,
                         uint32_t* information) {
    auto state = dispatch(file, request);
    state->wait();
    if (information != nullptr)
        *information = static_cast<uint32_t>(state->information());
    return state->status();
}

Request Request::read(void* buffer, ULONG length, uint64_t offset) {
    Request r;
    r.majorFunction = IRP_MJ_READ;
    r.outputBuffer = buffer;
    r.outputLength = length;
    r.byteOffset = offset;
    return r;
}

// inputBuffer has no const, so the cast lets a const source travel in the same field that control
// requests use.
Request Request::write(const void* buffer, ULONG length, uint64_t offset) {
    Request r;
    r.majorFunction = IRP_MJ_WRITE;
    r.inputBuffer = const_cast<void*>(buffer);
    r.inputLength = length;
    r.byteOffset = offset;
    return r;
}

Request Request::deviceControl(ULONG code, void* in, ULONG inLength, void* out, ULONG outLength) {
    return control(IRP_MJ_DEVICE_CONTROL, code, in, inLength, out, outLength);
}

Request Request::control(UCHAR majorFunction, ULONG code, void* in, ULONG inLength, void* out,
                         ULONG outLength) {
    Request r;
    r.majorFunction = majorFunction;
    r.ioControlCode = code;
    r.inputBuffer = in;
    r.inputLength = inLength;
    r.outputBuffer = out;
    r.outputLength = outLength;
    return r;
}

// Returns nullptr for a handle with no open file, where sendRequest reports STATUS_INVALID_HANDLE
// instead. The caller owns the wait.
std::shared_ptr<PendingRequest> startRequest(FileHandle& handle, const Request& request) {
    const std::shared_ptr<OpenFile>& file = openFileOf(handle);
    if (!file)
        return nullptr;
    return dispatch(file, request);
}

NTSTATUS sendRequest(FileHandle& handle, const Request& request, uint32_t* information) {
    // Zeroed first, so every failure path, a bad handle included, leaves a defined count.
    if (information != nullptr)
        *information = 0;
    const std::shared_ptr<OpenFile>& file = openFileOf(handle);
    if (!file)
        return STATUS_INVALID_HANDLE;
    return dispatchAndWait(file, request, information);
}

} // namespace Kernel
