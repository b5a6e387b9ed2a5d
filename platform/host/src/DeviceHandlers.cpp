// User-mode file calls on devices, turned into IRPs by the kernel layer's I/O manager.
#include "Call.h"
#include "CallerCredentials.h"
#include "DeviceFile.h"
#include "ProcessMemory.h"
#include "StatusErrors.h"
#include "host/ErrorCodes.h"
#include "kernel/Strings.h"

#include <chrono>
#include <vector>

namespace Host {

using HostProtocol::MaxInline;
using HostProtocol::Op;

namespace {

constexpr uint32_t MethodNeither = 3;
constexpr uint32_t MaxTransfer = 64u << 20; // one read or write

Kernel::CallerContext callerOf(const Call& call) {
    const ClientIdentity& who = call.who();
    return Kernel::CallerContext{who.pid, who.uid, who.gid};
}

void finish(Call& call, NTSTATUS status, uint64_t information) {
    call.reply.values[0] = information;
    call.reply.values[1] = static_cast<uint32_t>(status);
    if (NT_SUCCESS(status)) {
        call.succeed();
    } else {
        call.fail(errorFromStatus(status));
    }
}

// Sends the request and waits for the driver to complete it; a client that goes away
// meanwhile has its request cancelled.
NTSTATUS send(Call& call, Kernel::FileHandle& handle, const Kernel::Request& request,
              uint64_t& information) {
    CallerCredentials asCaller(call.who());
    auto pending = Kernel::startRequest(handle, request);
    if (!pending) {
        return STATUS_INVALID_HANDLE;
    }
    while (!pending->wait(std::chrono::milliseconds(200))) {
        if (call.cancelled()) {
            pending->cancel();
            pending->wait();
            break;
        }
    }
    information = pending->information();
    return pending->status();
}

void createFile(Call& call) {
    // Devices belong to the system: open to root and the instance's group, as every object.
    if (!call.host.access.mayOpen(call.who(), 0)) {
        call.fail(WinError::AccessDenied);
        return;
    }
    Kernel::FileHandle handle;
    NTSTATUS status;
    {
        CallerCredentials asCaller(call.who());
        status = Kernel::openDevice(Kernel::toUtf16(call.name), callerOf(call), handle);
    }
    if (!NT_SUCCESS(status)) {
        finish(call, status, 0);
        return;
    }
    auto file = std::make_shared<DeviceFile>(call.who().uid, std::move(handle));
    call.reply.handle = call.session.handles().insert(file);
    call.succeed();
}

void control(Call& call, UCHAR major) {
    auto file = call.object<DeviceFile>(ObjectKind::DeviceFile);
    if (!file) {
        return;
    }
    const auto& a = call.request.args;
    uint32_t code = static_cast<uint32_t>(a[0]);
    uint64_t inAddress = a[1];
    uint32_t inLength = static_cast<uint32_t>(a[2]);
    uint64_t outAddress = a[3];
    uint32_t outLength = static_cast<uint32_t>(a[4]);
    uint64_t information = 0;
    NTSTATUS status;
    if ((code & 3) == MethodNeither) {
        // The driver reaches the caller's buffers itself, through the caller-memory calls.
        Kernel::Request request = Kernel::Request::control(
            major, code, reinterpret_cast<void*>(inAddress), inLength,
            reinterpret_cast<void*>(outAddress), outLength);
        status = send(call, file->handle(), request, information);
        finish(call, status, information);
        return;
    }
    if (inLength > MaxTransfer || outLength > MaxTransfer) {
        call.fail(WinError::InvalidParameter);
        return;
    }
    std::vector<uint8_t> in(inLength);
    if (inLength <= MaxInline && call.data.size() == inLength) {
        std::copy(call.data.begin(), call.data.end(), in.begin());
    } else if (!ProcessMemory::read(call.who().pid, inAddress, in.data(), inLength)) {
        call.fail(WinError::NoAccess);
        return;
    }
    std::vector<uint8_t> out(outLength);
    Kernel::Request request = Kernel::Request::control(major, code, in.data(), inLength,
                                                       out.data(), outLength);
    status = send(call, file->handle(), request, information);
    information = std::min<uint64_t>(information, outLength);
    if (NT_SUCCESS(status) || status == STATUS_BUFFER_OVERFLOW) {
        if (outLength <= MaxInline) {
            call.replyData.assign(out.begin(), out.begin() + static_cast<long>(information));
        } else if (!ProcessMemory::write(call.who().pid, outAddress, out.data(), information)) {
            call.fail(WinError::NoAccess);
            return;
        }
    }
    finish(call, status, information);
}

void transfer(Call& call, bool isRead) {
    auto file = call.object<DeviceFile>(ObjectKind::DeviceFile);
    if (!file) {
        return;
    }
    uint64_t address = call.request.args[0];
    uint32_t length = static_cast<uint32_t>(call.request.args[1]);
    uint64_t offset = call.request.args[2];
    if (length > MaxTransfer) {
        call.fail(WinError::InvalidParameter);
        return;
    }
    // One buffer per connection thread, kept: reads of the same size follow each other.
    thread_local std::vector<uint8_t> buffer;
    if (buffer.size() < length) {
        buffer.resize(length);
    }
    if (!isRead && !ProcessMemory::read(call.who().pid, address, buffer.data(), length)) {
        call.fail(WinError::NoAccess);
        return;
    }
    uint64_t information = 0;
    Kernel::Request request = isRead ? Kernel::Request::read(buffer.data(), length, offset)
                                     : Kernel::Request::write(buffer.data(), length, offset);
    NTSTATUS status = send(call, file->handle(), request, information);
    information = std::min<uint64_t>(information, length);
    if (isRead && information &&
        !ProcessMemory::write(call.who().pid, address, buffer.data(), information)) {
        call.fail(WinError::NoAccess);
        return;
    }
    finish(call, status, information);
}

} // namespace

void handleDeviceRequest(Call& call) {
    switch (static_cast<Op>(call.request.op)) {
    case Op::CreateFile:
        createFile(call);
        return;
    case Op::DeviceIoControl:
        control(call, IRP_MJ_DEVICE_CONTROL);
        return;
    case Op::FsControl:
        control(call, IRP_MJ_FILE_SYSTEM_CONTROL);
        return;
    case Op::ReadFile:
        transfer(call, true);
        return;
    case Op::WriteFile:
        transfer(call, false);
        return;
    default:
        call.fail(WinError::InvalidFunction);
    }
}

} // namespace Host
