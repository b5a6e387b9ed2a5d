// The in-process I/O manager: driver loading, handles to devices and requests as IRPs.
#include "kernel/IoManager.h"
#include "Internal.h"
#include "IoInternal.h"
#include "Namespace.h"
#include "kernel/Debug.h"
#include "kernel/Threads.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

namespace Kernel {

// Per-handle state shared by the handle and its requests. inFlight counts requests begun by
// dispatch and not yet completed, and idle is notified each time it drops.
struct OpenFile {
    DEVICE_OBJECT* device = nullptr;
    FILE_OBJECT fileObject{};
    CallerContext caller;
    std::mutex lock;
    std::condition_variable idle;
    int inFlight = 0;
};

namespace {

// Keeps the driver object first so a DRIVER_OBJECT pointer can be cast back to this record. It
// owns the name and registry strings that the UNICODE_STRINGs point into.
struct LoadedDriver {
    DRIVER_OBJECT object{};
    std::u16string name;
    std::u16string registryPath;
    UNICODE_STRING registry{};
};

struct Drivers {
    std::mutex lock;
    std::set<DRIVER_OBJECT*> loaded;
};

Drivers& drivers() {
    static Drivers* instance = new Drivers; // lives for the whole process
    return *instance;
}

NTSTATUS invalidDeviceRequest(DEVICE_OBJECT*, IRP* irp) {
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
}

struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};
using SystemBuffer = std::unique_ptr<uint8_t, FreeDeleter>;

// Rounds the size up to a multiple of 16, as aligned_alloc needs, and never asks for zero bytes.
// Length 0 gives 16 and length 17 gives 32; the result is null when allocation fails.
SystemBuffer allocateSystemBuffer(size_t length) {
    const size_t rounded = (std::max<size_t>(length, 1) + 15) / 16 * 16;
    SystemBuffer buffer(static_cast<uint8_t*>(std::aligned_alloc(16, rounded)));
    if (buffer)
        std::memset(buffer.get(), 0, rounded); // never hand stale heap bytes to a caller
    return buffer;
}

// One request: the IRP with a single stack location, an MDL for direct buffers, the completion
// record KernelPrivate points to, and the system buffer. The IRP's pointers lead into this object,
// so it must outlive the driver's use of them.
class RequestState final : public PendingRequest {
public:
    // With a file, the IRP carries the handle's caller context and file object, and the stack
    // location targets the handle's device. The requestor mode is UserMode in every case.
    explicit RequestState(std::shared_ptr<OpenFile> file) {
        m_irp.Type = 6;
        m_irp.Size = sizeof(IRP);
        m_irp.Tail.Overlay.CurrentStackLocation = &m_stack;
        m_irp.KernelPrivate = &m_private;
        m_private.file = std::move(file);
        if (m_private.file) {
            m_irp.Caller = m_private.file->caller;
            m_irp.Tail.Overlay.OriginalFileObject = &m_private.file->fileObject;
            m_stack.FileObject = &m_private.file->fileObject;
            m_stack.DeviceObject = m_private.file->device;
        }
        m_irp.RequestorMode = UserMode;
        m_irp.Tail.Overlay.Thread = KeGetCurrentThread();
    }

    // Returns false if the timeout passes before IoCompleteRequest or completeWithoutDriver marks
    // the request completed.
    bool wait(std::chrono::milliseconds timeout) override {
        std::unique_lock lock(m_private.lock);
        return m_private.done.wait_for(lock, timeout, [this] { return m_private.completed; });
    }

    void wait() override {
        std::unique_lock lock(m_private.lock);
        m_private.done.wait(lock, [this] { return m_private.completed; });
    }

    bool done() const override {
        std::lock_guard lock(m_private.lock);
        return m_private.completed;
    }

    // Left to IoCancelIrp; true only when it reports a nonzero result.
    bool cancel() override { return IoCancelIrp(&m_irp) != FALSE; }

    NTSTATUS status() const override {
        std::lock_guard lock(m_private.lock);
        return m_irp.IoStatus.Status;
    }

    uintptr_t information() const override {
        std::lock_guard lock(m_private.lock);
        return m_irp.IoStatus.Information;
    }

    IRP* irp() override { return &m_irp; }

    // Builds the stack location and buffers for the request; false when memory is short.
    bool prepare(const Request& request) {
        m_stack.MajorFunction = request.majorFunction;
        DEVICE_OBJECT* device = m_stack.DeviceObject;
        // Read takes its length from outputLength and write takes it from inputLength. Major
        // functions other than read, write and the three control ones get no buffers at all.
        switch (request.majorFunction) {
        case IRP_MJ_READ:
            m_stack.Parameters.Read.Length = request.outputLength;
            m_stack.Parameters.Read.ByteOffset.QuadPart = static_cast<int64_t>(request.byteOffset);
            return prepareTransfer(device, request.outputBuffer, request.outputLength, true);
        case IRP_MJ_WRITE:
            m_stack.Parameters.Write.Length = request.inputLength;
            m_stack.Parameters.Write.ByteOffset.QuadPart = static_cast<int64_t>(request.byteOffset);
            return prepareTransfer(device, request.inputBuffer, request.inputLength, false);
        case IRP_MJ_DEVICE_CONTROL:
        case IRP_MJ_INTERNAL_DEVICE_CONTROL:
        case IRP_MJ_FILE_SYSTEM_CONTROL:
            return prepareControl(request);
        default:
            return true;
        }
    }

    // Marks the request done without IoCompleteRequest, so no output is copied and no in-flight
    // count is dropped. This matches dispatch calling it only before beginRequest.
    void completeWithoutDriver(NTSTATUS status) {
        m_irp.IoStatus.Status = status;
        m_irp.IoStatus.Information = 0;
        std::lock_guard lock(m_private.lock);
        m_private.completed = true;
    }

    bool completed() {
        std::lock_guard lock(m_private.lock);
        return m_private.completed;
    }

    // The request holds a reference to itself, so it survives the caller dropping the returned
    // pointer while the driver still has the IRP. IoCompleteRequest moves that reference out,
    // which breaks the cycle.
    void keepAliveUntilCompleted(std::shared_ptr<RequestState> self) {
        m_private.keepAlive = std::move(self);
    }

private:
    // Buffered devices get a zeroed system buffer: a write's input is copied in now, and a read's
    // data is copied out at completion. Direct devices get an MDL unless the length is zero, and
    // any other device sees the caller's buffer in UserBuffer.
    bool prepareTransfer(DEVICE_OBJECT* device, void* buffer, ULONG length, bool isRead) {
        if (device->Flags & DO_BUFFERED_IO) {
            m_systemBuffer = allocateSystemBuffer(length);
            if (!m_systemBuffer)
                return false;
            m_irp.AssociatedIrp.SystemBuffer = m_systemBuffer.get();
            if (isRead)
                copyOutOnCompletion(buffer, length);
            else
                RtlCopyMemory(m_systemBuffer.get(), buffer, length);
        } else if (device->Flags & DO_DIRECT_IO) {
            if (length != 0)
                describe(buffer, length);
        } else {
            m_irp.UserBuffer = buffer;
        }
        return true;
    }

    bool prepareControl(const Request& request) {
        auto& parameters = m_stack.Parameters.DeviceIoControl;
        parameters.IoControlCode = request.ioControlCode;
        parameters.InputBufferLength = request.inputLength;
        parameters.OutputBufferLength = request.outputLength;
        switch (METHOD_FROM_CTL_CODE(request.ioControlCode)) {
        case METHOD_BUFFERED:
            // METHOD_BUFFERED uses one buffer for both directions, sized for the larger side.
            // Input 8 and output 32 give 32 bytes: the first 8 hold the input and the rest stay
            // zero until the driver writes them.
            m_systemBuffer =
                allocateSystemBuffer(std::max(request.inputLength, request.outputLength));
            if (!m_systemBuffer)
                return false;
            RtlCopyMemory(m_systemBuffer.get(), request.inputBuffer, request.inputLength);
            m_irp.AssociatedIrp.SystemBuffer = m_systemBuffer.get();
            copyOutOnCompletion(request.outputBuffer, request.outputLength);
            return true;
        // The direct methods copy the input into a system buffer only when there is input. They
        // describe the output with an MDL only when its length is not zero.
        case METHOD_IN_DIRECT:
        case METHOD_OUT_DIRECT:
            if (request.inputLength != 0) {
                m_systemBuffer = allocateSystemBuffer(request.inputLength);
                if (!m_systemBuffer)
                    return false;
                RtlCopyMemory(m_systemBuffer.get(), request.inputBuffer, request.inputLength);
                m_irp.AssociatedIrp.SystemBuffer = m_systemBuffer.get();
            }
            if (request.outputLength != 0)
                describe(request.outputBuffer, request.outputLength);
            return true;
        default: // METHOD_NEITHER: the caller's addresses as they are
            parameters.Type3InputBuffer = request.inputBuffer;
            m_irp.UserBuffer = request.outputBuffer;
            return true;
        }
    }

    // Records where completion copies buffered output. A null destination or a zero length records
    // nothing, so IoCompleteRequest then copies nothing.
    void copyOutOnCompletion(void* destination, ULONG length) {
        if (destination == nullptr || length == 0)
            return;
        m_private.copyOutTo = destination;
        m_private.copyOutFrom = m_systemBuffer.get();
        m_private.copyOutLimit = length;
    }

    // An in-process caller's buffer is mapped as it is.
    void describe(void* buffer, ULONG length) {
        const uintptr_t address = reinterpret_cast<uintptr_t>(buffer);
        const uintptr_t page = address & ~uintptr_t(4095);
        m_mdl.Size = sizeof(MDL);
        m_mdl.StartVa = reinterpret_cast<void*>(page);
        m_mdl.ByteOffset = static_cast<ULONG>(address - page);
        m_mdl.ByteCount = length;
        m_mdl.MappedSystemVa = buffer;
        m_irp.MdlAddress = &m_mdl;
    }

    IRP m_irp{};
    IO_STACK_LOCATION m_stack{};
    MDL m_mdl{};
    // Mutable so the const accessors can lock the completion record.
    mutable IrpPrivate m_private;
    SystemBuffer m_systemBuffer;
};

void beginRequest(OpenFile& file) {
    std::lock_guard lock(file.lock);
    file.inFlight += 1;
}

// Notifies after unlocking, waking every closer that waits for the count to reach zero.
void endRequest(OpenFile& file) {
    {
        std::lock_guard lock(file.lock);
        file.inFlight -= 1;
    }
    file.idle.notify_all();
}

// Every return gives a request that is either already completed or left pending by the driver. A
// pending request is finished only by a later IoCompleteRequest.
std::shared_ptr<RequestState> dispatch(const std::shared_ptr<OpenFile>& file,
                                       const Request& request) {
    auto state = std::make_shared<RequestState>(file);
    DEVICE_OBJECT* device = file->device;
    DRIVER_OBJECT* driver;
    {
        std::lock_guard guard(namespaceLock());
        // The driver is read under the namespace lock. A deleted device, or one without a driver,
        // completes with STATUS_NO_SUCH_DEVICE and reaches no routine.
        driver = device->Bookkeeping.deleted ? nullptr : device->DriverObject;
    }
    if (driver == nullptr) {
        state->completeWithoutDriver(STATUS_NO_SUCH_DEVICE);
        return state;
    }
    // A failed buffer allocation completes with STATUS_INSUFFICIENT_RESOURCES. In both early
    // returns beginRequest has not run, so the in-flight count is untouched.
    if (!state->prepare(request)) {
        state->completeWithoutDriver(STATUS_INSUFFICIENT_RESOURCES);
        return state;
    }
    // A major function above IRP_MJ_MAXIMUM_FUNCTION, or an empty slot, goes to
    // invalidDeviceRequest instead of indexing past the table or calling null.
    PDRIVER_DISPATCH routine = request.majorFunction <= IRP_MJ_MAXIMUM_FUNCTION
                                   ? driver->MajorFunction[request.majorFunction]
                                   : nullptr;
    if (routine == nullptr)
        routine = invalidDeviceRequest;
    // The count rises before the routine runs because the routine may complete the IRP at once,
    // and the endRequest in IoCompleteRequest must then have a count to drop.
    beginRequest(*file);
    state->keepAliveUntilCompleted(state);
    IRP* irp = state->irp();
    const NTSTATUS status = routine(device, irp);
    // A routine that returns a status other than STATUS_PENDING without completing the IRP is
    // logged, and its IRP is completed here with that status.
    if (status != STATUS_PENDING && !state->completed()) {
        DbgPrint("I/O manager: dispatch returned 0x%08X for IRP %p without completing it",
                 static_cast<unsigned>(status), static_cast<void*>(irp));
        irp->IoStatus.Status = status;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
    }
    return state;
}

// Blocks until completion, and information gets IoStatus.Information cut to 32 bits. The in-flight
// count may still be held on return, because IoCompleteRequest wakes waiters before it calls
// endRequest.
NTSTATUS dispatchAndWait(const std::shared_ptr<OpenFile>& file, const Request& request,
                         uint32_t* information) {
    auto state = dispatch(file, request);
    state->wait();
    if (information != nullptr)
        *information = static_cast<uint32_t>(state->information());
    return state->status();
}

// Deletes the links pointing at the driver, then its devices. Each pass takes the head of the
// driver's device list until the list is empty.
void removeLeftovers(DRIVER_OBJECT* driver) {
    for (const std::u16string& link : removeLinksToDriver(driver))
        DbgPrint("I/O manager: removed link %S left by driver %wZ", link.c_str(),
                 &driver->DriverName);
    while (driver->DeviceObject != nullptr) {
        DEVICE_OBJECT* device = driver->DeviceObject;
        DbgPrint("I/O manager: deleted device %S left by driver %wZ",
                 device->Bookkeeping.name.c_str(), &driver->DriverName);
        IoDeleteDevice(device);
    }
}

} // namespace

// Empty once the handle has been closed or moved from.
const std::shared_ptr<OpenFile>& openFileOf(const FileHandle& handle) {
    return handle.m_file;
}

NTSTATUS loadDriver(DriverEntryFn entry, const std::u16string& registryPath, DRIVER_OBJECT** out) {
    if (out != nullptr)
        *out = nullptr;
    if (entry == nullptr)
        return STATUS_INVALID_PARAMETER;
    auto loaded = std::make_unique<LoadedDriver>();
    // The driver name is the registry path's last component: a path ending in \Services\foo names
    // the driver \Driver\foo. A path with no backslash is used whole.
    const size_t slash = registryPath.find_last_of(u'\\');
    loaded->name = u"\\Driver\\" +
                   (slash == std::u16string::npos ? registryPath : registryPath.substr(slash + 1));
    // The registry path stays valid until unload: drivers may keep the pointer.
    loaded->registryPath = registryPath;
    RtlInitUnicodeString(&loaded->registry, loaded->registryPath.c_str());
    DRIVER_OBJECT* driver = &loaded->object;
    driver->Type = 4;
    driver->Size = sizeof(DRIVER_OBJECT);
    RtlInitUnicodeString(&driver->DriverName, loaded->name.c_str());
    driver->DriverInit = entry;
    // Every slot starts at invalidDeviceRequest, so a major function the entry routine leaves
    // alone still completes its IRPs.
    std::fill(std::begin(driver->MajorFunction), std::end(driver->MajorFunction),
              &invalidDeviceRequest);

    const NTSTATUS status = entry(driver, &loaded->registry);
    // A failed entry is not registered. Its devices and links are removed, and the unique_ptr
    // frees the record on return.
    if (!NT_SUCCESS(status)) {
        removeLeftovers(driver);
        return status;
    }
    {
        std::lock_guard guard(namespaceLock());
        // Devices become openable only now, because openDevice refuses any device still marked
        // DO_DEVICE_INITIALIZING.
        for (DEVICE_OBJECT* d = driver->DeviceObject; d != nullptr; d = d->NextDevice)
            d->Flags &= ~DO_DEVICE_INITIALIZING;
    }
    {
        Drivers& all = drivers();
        std::lock_guard guard(all.lock);
        all.loaded.insert(driver);
    }
    loaded.release(); // owned through the set of loaded drivers until unloadDriver
    if (out != nullptr)
        *out = driver;
    return status;
}

NTSTATUS unloadDriver(DRIVER_OBJECT* driverObject) {
    {
        Drivers& all = drivers();
        std::lock_guard guard(all.lock);
        if (all.loaded.count(driverObject) == 0)
            return STATUS_INVALID_PARAMETER;
        if (driverObject->DriverUnload == nullptr)
            return STATUS_INVALID_DEVICE_REQUEST;
        // Erased before DriverUnload runs, so a second unload of the same object fails with
        // STATUS_INVALID_PARAMETER. A driver without an unload routine stays loaded.
        all.loaded.erase(driverObject);
    }
    driverObject->DriverUnload(driverObject);
    removeLeftovers(driverObject);
    // DRIVER_OBJECT is the first member of LoadedDriver.
    std::unique_ptr<LoadedDriver> loaded(reinterpret_cast<LoadedDriver*>(driverObject));
    return STATUS_SUCCESS;
}

// A handle still holding its record is closed on destruction, and the status is dropped.
FileHandle::~FileHandle() {
    if (m_file)
        closeDevice(*this);
}

FileHandle::FileHandle(FileHandle&& other) noexcept : m_file(std::move(other.m_file)) {}

// Closes the record this handle held before taking the other's. Self-assignment is skipped,
// because closing first would empty both sides.
FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        if (m_file)
            closeDevice(*this);
        m_file = std::move(other.m_file);
    }
    return *this;
}

DEVICE_OBJECT* FileHandle::device() const {
    return m_file ? m_file->device : nullptr;
}

FILE_OBJECT* FileHandle::fileObject() const {
    return m_file ? &m_file->fileObject : nullptr;
}

const CallerContext& FileHandle::caller() const {
    static const CallerContext none{};
    return m_file ? m_file->caller : none;
}

// An open handle passed as out is closed first, so out is empty after every failure below.
NTSTATUS openDevice(const std::u16string& name, const CallerContext& caller, FileHandle& out) {
    if (out.m_file)
        closeDevice(out);
    auto file = std::make_shared<OpenFile>();
    {
        std::lock_guard guard(namespaceLock());
        DEVICE_OBJECT* device = resolveDeviceLocked(name);
        if (device == nullptr)
            return STATUS_OBJECT_NAME_NOT_FOUND;
        if (device->Flags & DO_DEVICE_INITIALIZING)
            return STATUS_NO_SUCH_DEVICE;
        // An exclusive device accepts one open at a time. With openHandles already above zero, the
        // open is refused before the count is raised.
        if ((device->Flags & DO_EXCLUSIVE) && device->Bookkeeping.openHandles > 0)
            return STATUS_ACCESS_DENIED;
        device->Bookkeeping.openHandles += 1;
        file->device = device;
    }
    file->caller = caller;
    file->fileObject.Type = 5;
    file->fileObject.Size = sizeof(FILE_OBJECT);
    file->fileObject.DeviceObject = file->device;
    file->fileObject.Vpb = file->device->Vpb;
    file->fileObject.ReadAccess = TRUE;
    file->fileObject.WriteAccess = TRUE;

    Request create;
    create.majorFunction = IRP_MJ_CREATE;
    const NTSTATUS status = dispatchAndWait(file, create, nullptr);
    // A failed create calls releaseDeviceHandleLocked under the namespace lock, as closeDevice
    // does at its end.
    if (!NT_SUCCESS(status)) {
        std::lock_guard guard(namespaceLock());
        releaseDeviceHandleLocked(file->device);
        return status;
    }
    out.m_file = std::move(file);
    return status;
}

NTSTATUS closeDevice(FileHandle& handle) {
    // Moving the record out empties the handle at once, so a second close returns
    // STATUS_INVALID_HANDLE.
    std::shared_ptr<OpenFile> file = std::move(handle.m_file);
    if (!file)
        return STATUS_INVALID_HANDLE;
    Request cleanup;
    cleanup.majorFunction = IRP_MJ_CLEANUP;
    dispatchAndWait(file, cleanup, nullptr);
    {
        // Close goes when nothing is in flight on the handle any more, as on NT.
        std::unique_lock lock(file->lock);
        file->idle.wait(lock, [&] { return file->inFlight == 0; });
    }
    Request close;
    close.majorFunction = IRP_MJ_CLOSE;
    dispatchAndWait(file, close, nullptr);
    {
        std::unique_lock lock(file->lock);
        // The close IRP's own count drops only after its waiters are woken. This second wait keeps
        // the device from being released while that count is still held.
        file->idle.wait(lock, [&] { return file->inFlight == 0; });
    }
    std::lock_guard guard(namespaceLock());
    releaseDeviceHandleLocked(file->device);
    return STATUS_SUCCESS;
}

Request Request::read(void* buffer, ULONG length, uint64_t offset) {
    Request r;
    r.majorFunction = IRP_MJ_READ;
    r.outputBuffer = buffer;
    r.outputLength = length;
    r.byteOffset = offset;
    return r;
}

// The buffer is only read from. It becomes the IRP's input, copied into a system buffer, described
// by an MDL or passed as it is.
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

// Returns null for a closed handle. Otherwise it returns the request, which the caller may wait
// on, poll or cancel.
std::shared_ptr<PendingRequest> startRequest(FileHandle& handle, const Request& request) {
    const std::shared_ptr<OpenFile>& file = openFileOf(handle);
    if (!file)
        return nullptr;
    return dispatch(file, request);
}

// information is zeroed first, so it holds 0 on the invalid-handle return too.
NTSTATUS sendRequest(FileHandle& handle, const Request& request, uint32_t* information) {
    if (information != nullptr)
        *information = 0;
    const std::shared_ptr<OpenFile>& file = openFileOf(handle);
    if (!file)
        return STATUS_INVALID_HANDLE;
    return dispatchAndWait(file, request, information);
}

NTSTATUS deviceIoControl(FileHandle& handle, uint32_t code, void* in, uint32_t inLength, void* out,
                         uint32_t outLength, uint32_t* information) {
    return sendRequest(handle, Request::deviceControl(code, in, inLength, out, outLength),
                       information);
}

NTSTATUS sendRequest(FileHandle& handle, UCHAR majorFunction, uint32_t code, void* in,
                     uint32_t inLength, void* out, uint32_t outLength, uint32_t* information) {
    return sendRequest(handle, Request::control(majorFunction, code, in, inLength, out, outLength),
                       information);
}

NTSTATUS readDevice(FileHandle& handle, void* buffer, uint32_t length, uint64_t offset,
                    uint32_t* information) {
    return sendRequest(handle, Request::read(buffer, length, offset), information);
}

NTSTATUS writeDevice(FileHandle& handle, const void* buffer, uint32_t length, uint64_t offset,
                     uint32_t* information) {
    return sendRequest(handle, Request::write(buffer, length, offset), information);
}

} // namespace Kernel

// Completion for every IRP dispatch sends. An IRP without a record, or one already completed,
// stops the system through bugCheck.
void IoCompleteRequest(IRP* irp, CCHAR) {
    Kernel::IrpPrivate* record = irp->KernelPrivate;
    if (record == nullptr)
        Kernel::bugCheck("IoCompleteRequest on an IRP the I/O manager did not send");
    // A cancel routine that is still set is cleared and logged, so it cannot run after completion.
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
            // Only the bytes the driver reports are copied, capped at the caller's length:
            // Information 100 with a 64-byte output buffer copies 64.
            const size_t length = std::min<size_t>(irp->IoStatus.Information, record->copyOutLimit);
            RtlCopyMemory(record->copyOutTo, record->copyOutFrom, length);
        }
        record->completed = true;
        keepAlive = std::move(record->keepAlive);
        // The file reference is copied, not moved, so the OpenFile stays alive through endRequest
        // below even if the handle has already let go of it.
        file = record->file;
    }
    // Waiters are woken before endRequest, so dispatchAndWait can return while this request still
    // counts as in flight.
    record->done.notify_all();
    if (file)
        Kernel::endRequest(*file);
    // keepAlive goes last: it may free the request, record included.
}
