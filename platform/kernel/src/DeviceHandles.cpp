// Handles to devices: open sends IRP_MJ_CREATE, close sends cleanup and, once nothing is in
// flight on the handle, IRP_MJ_CLOSE.
#include "IoInternal.h"
#include "Namespace.h"

namespace Kernel {

// Empty once the handle has been closed or moved from. The reference is only valid while the
// handle keeps its record.
const std::shared_ptr<OpenFile>& openFileOf(const FileHandle& handle) {
    return handle.m_file;
}

// A handle that still holds its record is closed on destruction. That sends cleanup and close and
// blocks until nothing is in flight, and the status is dropped.
FileHandle::~FileHandle() {
    if (m_file)
        closeDevice(*this);
}

FileHandle::FileHandle(FileHandle&& other) noexcept : m_file(std::move(other.m_file)) {}

// The record this handle held is closed before the other's is taken, so its device count is given
// back. Self-assignment is skipped because closing first would empty both sides.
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
        // An exclusive device takes one open at a time. While openHandles is above zero, a second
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
    // A failed create leaves out empty and calls releaseDeviceHandleLocked under the namespace
    // lock, the same call closeDevice makes at its end.
    if (!NT_SUCCESS(status)) {
        std::lock_guard guard(namespaceLock());
        releaseDeviceHandleLocked(file->device);
        return status;
    }
    out.m_file = std::move(file);
    return status;
}

NTSTATUS closeDevice(FileHandle& handle) {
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
        // The close request's own count drops only after IoCompleteRequest has woken
        // dispatchAndWait. This second wait keeps the device from being released while that count
        // is still held.
        file->idle.wait(lock, [&] { return file->inFlight == 0; });
    }
    std::lock_guard guard(namespaceLock());
    releaseDeviceHandleLocked(file->device);
    return STATUS_SUCCESS;
}

} // namespace Kernel
