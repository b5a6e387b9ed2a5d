// The in-process I/O manager: loads drivers and turns opens, control requests, reads and writes
// into IRPs, as the operating system does. Every request carries its caller's context.
#pragma once

#include "kernel/Irp.h"

#include <chrono>
#include <memory>
#include <string>

namespace Kernel {

using DriverEntryFn = NTSTATUS (*)(DRIVER_OBJECT* driverObject, UNICODE_STRING* registryPath);

// Calls the entry with a fresh driver object and the registry path (for example
// `\Registry\Machine\SYSTEM\CurrentControlSet\Services\PelkDrive`). On failure the driver
// object and any devices the driver left behind are removed and *out stays null.
NTSTATUS loadDriver(DriverEntryFn entry, const std::u16string& registryPath, DRIVER_OBJECT** out);
// Calls DriverUnload, removes what the driver left (devices, links to them; both reported with
// DbgPrint), then frees the driver object. A driver without an unload routine stays loaded:
// STATUS_INVALID_DEVICE_REQUEST.
NTSTATUS unloadDriver(DRIVER_OBJECT* driverObject);

struct OpenFile;

// An open handle to a device. Closes itself (cleanup, then close) when destroyed.
class FileHandle final {
public:
    FileHandle() = default;
    ~FileHandle();
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    bool isOpen() const { return m_file != nullptr; }
    DEVICE_OBJECT* device() const;
    FILE_OBJECT* fileObject() const;
    const CallerContext& caller() const;

private:
    friend NTSTATUS openDevice(const std::u16string&, const CallerContext&, FileHandle&);
    friend NTSTATUS closeDevice(FileHandle&);
    friend const std::shared_ptr<OpenFile>& openFileOf(const FileHandle&);
    std::shared_ptr<OpenFile> m_file;
};

// name: `\Device\X`, `\??\X`, `\DosDevices\X` or `\\.\X`; links are followed. Sends
// IRP_MJ_CREATE. An exclusive device that already has an open handle: STATUS_ACCESS_DENIED;
// no such device: STATUS_OBJECT_NAME_NOT_FOUND.
NTSTATUS openDevice(const std::u16string& name, const CallerContext& caller, FileHandle& out);
// IRP_MJ_CLEANUP, then (once requests in flight on the handle are done) IRP_MJ_CLOSE.
NTSTATUS closeDevice(FileHandle& handle);

// What one request carries. Build it with the helpers.
struct Request {
    UCHAR majorFunction = IRP_MJ_DEVICE_CONTROL;
    ULONG ioControlCode = 0;
    void* inputBuffer = nullptr; // write: the data
    ULONG inputLength = 0;
    void* outputBuffer = nullptr; // read: the destination
    ULONG outputLength = 0;
    uint64_t byteOffset = 0;

    static Request read(void* buffer, ULONG length, uint64_t offset);
    static Request write(const void* buffer, ULONG length, uint64_t offset);
    static Request deviceControl(ULONG code, void* in, ULONG inLength, void* out, ULONG outLength);
    // IRP_MJ_FILE_SYSTEM_CONTROL, _INTERNAL_DEVICE_CONTROL, _FLUSH_BUFFERS, _SHUTDOWN, ...
    static Request control(UCHAR majorFunction, ULONG code, void* in, ULONG inLength, void* out,
                           ULONG outLength);
};

// A request in flight. The buffers it names must stay alive until it is done.
class PendingRequest {
public:
    virtual ~PendingRequest() = default;
    // True once done (waits at most `timeout`).
    virtual bool wait(std::chrono::milliseconds timeout) = 0;
    virtual void wait() = 0;
    virtual bool done() const = 0;
    // IoCancelIrp: sets Cancel and calls the cancel routine under the cancel spin lock; true if
    // a routine was called.
    virtual bool cancel() = 0;
    // Valid once done.
    virtual NTSTATUS status() const = 0;
    virtual uintptr_t information() const = 0;
    virtual IRP* irp() = 0;
};

// The one way to send: startRequest returns at once, whether the driver completed the request
// or left it pending (null when the handle is not open); sendRequest waits for its completion
// and returns the final status.
std::shared_ptr<PendingRequest> startRequest(FileHandle& handle, const Request& request);
NTSTATUS sendRequest(FileHandle& handle, const Request& request, uint32_t* information);

// Buffers by method: METHOD_NEITHER passes Type3InputBuffer = in and UserBuffer = out as they
// are; METHOD_BUFFERED copies through a system buffer (Information bytes out); the direct
// methods take a system buffer for the input and an MDL for the output. Reads and writes get an
// MDL on DO_DIRECT_IO devices, a system buffer on DO_BUFFERED_IO, UserBuffer otherwise.

} // namespace Kernel
