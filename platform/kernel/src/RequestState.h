// One request as an IRP: its stack location, system buffer or MDL as the device's I/O method
// asks, and its completion record. Lives until the driver completes it.
#pragma once

#include "IoInternal.h"
#include "kernel/Threads.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Kernel {

// Pairs with std::aligned_alloc in allocateSystemBuffer, whose memory is released with std::free.
struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};
using SystemBuffer = std::unique_ptr<uint8_t, FreeDeleter>;

inline SystemBuffer allocateSystemBuffer(size_t length) {
    // aligned_alloc wants a size that is a multiple of the alignment, so the length is raised to
    // at least 1 and rounded up to 16. Length 0 gives 16 bytes, and 17 gives 32. The result is
    // null when allocation fails.
    const size_t rounded = (std::max<size_t>(length, 1) + 15) / 16 * 16;
    SystemBuffer buffer(static_cast<uint8_t*>(std::aligned_alloc(16, rounded)));
    if (buffer)
        std::memset(buffer.get(), 0, rounded); // never hand stale heap bytes to a caller
    return buffer;
}

// Holds the IRP, its single stack location, the MDL, the completion record and the system buffer
// in one object. Every pointer the IRP carries into this storage stays valid as long as the object
// lives.
class RequestState final : public PendingRequest {
public:
    explicit RequestState(std::shared_ptr<OpenFile> file) {
        m_irp.Type = 6;
        m_irp.Size = sizeof(IRP);
        // There is only one stack location: CurrentStackLocation points at m_stack, and
        // KernelPrivate at m_private, which IoCompleteRequest reads.
        m_irp.Tail.Overlay.CurrentStackLocation = &m_stack;
        m_irp.KernelPrivate = &m_private;
        m_private.file = std::move(file);
        // prepare reads m_stack.DeviceObject, which is set only here when a file is given.
        if (m_private.file) {
            m_irp.Caller = m_private.file->caller;
            m_irp.Tail.Overlay.OriginalFileObject = &m_private.file->fileObject;
            m_stack.FileObject = &m_private.file->fileObject;
            m_stack.DeviceObject = m_private.file->device;
        }
        m_irp.RequestorMode = UserMode;
        m_irp.Tail.Overlay.Thread = KeGetCurrentThread();
    }

    // Returns true if completion came before the timeout. The predicate also covers a completion
    // that happened before the wait began.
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
        // Reads take the caller's output buffer and writes its input buffer. The three control
        // functions share the DeviceIoControl parameters. Any other major function gets no buffers
        // and succeeds.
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

    // No notification is sent; wait() checks completed before blocking, and this runs before the
    // state is returned. The copy-out and keepAlive are never armed on this path.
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

    // Stores a shared_ptr to this object inside itself. The cycle keeps the state alive after the
    // sender lets go, and it is broken when IoCompleteRequest moves keepAlive out.
    void keepAliveUntilCompleted(std::shared_ptr<RequestState> self) {
        m_private.keepAlive = std::move(self);
    }

private:
    bool prepareTransfer(DEVICE_OBJECT* device, void* buffer, ULONG length, bool isRead) {
        // With buffered I/O, a read leaves the zeroed buffer for the driver and is copied out at
        // completion, while a write copies the caller's data in now. With direct I/O an MDL
        // describes the caller's buffer, skipped for zero length. With neither flag, the driver
        // gets the caller's pointer in UserBuffer.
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
        // METHOD_BUFFERED uses one buffer for both directions, sized to the larger length. Input 8
        // and output 64 give a 64-byte buffer whose first 8 bytes are the input. At completion, up
        // to 64 bytes of it, bounded by Information, go back to the output.
        switch (METHOD_FROM_CTL_CODE(request.ioControlCode)) {
        case METHOD_BUFFERED:
            m_systemBuffer =
                allocateSystemBuffer(std::max(request.inputLength, request.outputLength));
            if (!m_systemBuffer)
                return false;
            RtlCopyMemory(m_systemBuffer.get(), request.inputBuffer, request.inputLength);
            m_irp.AssociatedIrp.SystemBuffer = m_systemBuffer.get();
            copyOutOnCompletion(request.outputBuffer, request.outputLength);
            return true;
        case METHOD_IN_DIRECT:
        case METHOD_OUT_DIRECT:
            // Direct methods copy the input into a system buffer and describe the output with the
            // MDL; each step is skipped when its length is zero.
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

    // A null destination or zero length records nothing, so IoCompleteRequest skips the copy.
    // copyOutFrom is read from m_systemBuffer, so this must run after the allocation.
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
        // Splits the address into a 4096-byte page and an offset: 0x12345 gives StartVa 0x12000
        // and ByteOffset 0x345.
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
    // Mutable so the const accessors can lock it.
    mutable IrpPrivate m_private;
    // Freed with this object, which completion keeps alive through the copy-out.
    SystemBuffer m_systemBuffer;
};

} // namespace Kernel
