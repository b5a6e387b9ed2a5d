// User-mode file calls on devices, turned into IRPs by the kernel layer's I/O manager.
#include "Call.h"
#include "CallerCredentials.h"
#include "DeviceFile.h"
#include "ProcessMemory.h"
#include "StatusErrors.h"
#include "disks/DiskSystem.h"
#include "host/ErrorCodes.h"
#include "kernel/ControlCodes.h"
#include "kernel/Strings.h"

#include <chrono>
#include <vector>

namespace Host {

using HostProtocol::MaxInline;
using HostProtocol::Op;

namespace {

constexpr uint32_t MethodNeither = 3;
constexpr uint32_t MaxTransfer = 64u << 20; // one read or write

bool isVolumeControl(uint32_t code) {
    return code == FSCTL_LOCK_VOLUME || code == FSCTL_UNLOCK_VOLUME ||
           code == FSCTL_DISMOUNT_VOLUME;
}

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

// Opens as the caller; an exclusive device held idle by another client is taken back from it.
// A holder whose handle was taken back waits longer for its turn: it had the device already.
DeviceFile::Reopen opener(Call& call, const DeviceFile* self = nullptr) {
    return [&call, self](const std::u16string& name, const Kernel::CallerContext& caller,
                         Kernel::FileHandle& out) {
        CallerCredentials asCaller(call.who());
        return call.host.exclusiveDevices.open(name, caller, out, call.cancelCheck(), self,
                                               self ? 30000 : 5000);
    };
}

// A handle opened while its volume held nothing must not read the disk mounted on it later:
// every request of an account other than root is checked again.
bool mayStillUse(Call& call, DeviceFile& file) {
    if (call.who().uid == 0 || !call.host.disks ||
        call.host.disks->mayUseVolume(file.device(), call.who())) {
        return true;
    }
    call.fail(WinError::AccessDenied);
    return false;
}

void createFile(Call& call) {
    // Devices belong to the system: open to root and the instance's group, as every object.
    if (!call.host.access.mayOpen(call.who(), 0)) {
        call.fail(WinError::AccessDenied);
        return;
    }
    Kernel::FileHandle handle;
    const std::u16string name = Kernel::toUtf16(call.name);
    NTSTATUS status = opener(call)(name, callerOf(call), handle);
    if (!NT_SUCCESS(status)) {
        finish(call, status, 0);
        return;
    }
    // A volume holding a disk is its owner's: another member reads, writes, locks or
    // dismounts it no more than it browses its files.
    if (call.host.disks && !call.host.disks->mayUseVolume(handle.device(), call.who())) {
        call.fail(WinError::AccessDenied);
        return;
    }
    auto file = std::make_shared<DeviceFile>(call.who().uid, std::move(handle), name,
                                             callerOf(call));
    if (file->exclusive()) {
        call.host.exclusiveDevices.add(file);
    }
    call.reply.handle = call.session.handles().insert(file);
    call.succeed();
}

void control(Call& call, UCHAR major) {
    auto file = call.object<DeviceFile>(ObjectKind::DeviceFile);
    if (!file || !mayStillUse(call, *file)) {
        return;
    }
    const auto args = HostProtocol::argsOf<HostProtocol::ControlArgs>(call.request);
    const uint32_t code = static_cast<uint32_t>(args.code);
    const uint64_t inAddress = args.inAddress;
    const uint32_t inLength = static_cast<uint32_t>(args.inLength);
    const uint64_t outAddress = args.outAddress;
    const uint32_t outLength = static_cast<uint32_t>(args.outLength);
    uint64_t information = 0;
    NTSTATUS status;
    if (major == IRP_MJ_FILE_SYSTEM_CONTROL && call.host.disks && isVolumeControl(code)) {
        // The file system on a volume is the host's business, not the disk driver's.
        finish(call, call.host.disks->fileSystemControl(file->device(), code, file), 0);
        return;
    }
    DeviceRequest use(*file, opener(call, file.get()));
    if (!use.handle()) {
        finish(call, use.status(), 0);
        return;
    }
    if ((code & 3) == MethodNeither) {
        // The driver reaches the caller's buffers itself, through the caller-memory calls.
        Kernel::Request request =
            Kernel::Request::control(major, code, reinterpret_cast<void*>(inAddress), inLength,
                                     reinterpret_cast<void*>(outAddress), outLength);
        // A mount or unmount may change the volumes; one mounted by this request is the
        // caller's disk.
        uint64_t ticket = call.host.disks ? call.host.disks->requestStarting(call.who()) : 0;
        status = send(call, *use.handle(), request, information);
        if (call.host.disks) {
            call.host.disks->requestEnded(ticket);
        }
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
    Kernel::Request request =
        Kernel::Request::control(major, code, in.data(), inLength, out.data(), outLength);
    status = send(call, *use.handle(), request, information);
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

// Large transfers go to the driver in pieces, all queued at once: while the driver works on
// one piece, this thread copies the one before it to (or the one after it from) the caller,
// so the copy across processes hides behind the driver's own work.
constexpr uint32_t Piece = 256 * 1024;

void transfer(Call& call, bool isRead) {
    auto file = call.object<DeviceFile>(ObjectKind::DeviceFile);
    if (!file || !mayStillUse(call, *file)) {
        return;
    }
    const auto args = HostProtocol::argsOf<HostProtocol::TransferArgs>(call.request);
    const uint64_t address = args.address;
    const uint32_t length = static_cast<uint32_t>(args.length);
    const uint64_t offset = args.offset;
    if (length > MaxTransfer) {
        call.fail(WinError::InvalidParameter);
        return;
    }
    DeviceRequest use(*file, opener(call, file.get()));
    if (!use.handle()) {
        finish(call, use.status(), 0);
        return;
    }
    // One buffer per connection thread, kept: transfers of the same size follow each other.
    thread_local std::vector<uint8_t> buffer;
    if (buffer.size() < length) {
        buffer.resize(length);
    }
    const pid_t pid = call.who().pid;
    CallerCredentials asCaller(call.who());
    std::vector<std::shared_ptr<Kernel::PendingRequest>> pieces;
    std::vector<uint32_t> sizes;
    bool copyFailed = false;
    for (uint32_t done = 0; done < length || (length == 0 && pieces.empty());) {
        uint32_t size = std::min(Piece, length - done);
        uint8_t* at = buffer.data() + done;
        if (!isRead && !ProcessMemory::read(pid, address + done, at, size)) {
            copyFailed = true;
            break;
        }
        auto pending = Kernel::startRequest(
            *use.handle(), isRead ? Kernel::Request::read(at, size, offset + done)
                                   : Kernel::Request::write(at, size, offset + done));
        if (!pending) {
            break;
        }
        pieces.push_back(std::move(pending));
        sizes.push_back(size);
        done += size;
        if (length == 0) {
            break;
        }
    }
    NTSTATUS status = pieces.empty() ? STATUS_INVALID_HANDLE : STATUS_SUCCESS;
    uint64_t information = 0;
    bool stopped = false; // a short or failed piece ends the transfer there
    uint64_t position = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        auto& pending = pieces[i];
        while (!pending->wait(std::chrono::milliseconds(200))) {
            if (call.cancelled()) {
                pending->cancel();
                pending->wait();
                break;
            }
        }
        if (stopped) {
            continue;
        }
        uint64_t moved = std::min<uint64_t>(pending->information(), sizes[i]);
        if (isRead && moved &&
            !ProcessMemory::write(pid, address + position, buffer.data() + position, moved)) {
            copyFailed = true;
        }
        information += moved;
        position += sizes[i];
        if (!NT_SUCCESS(pending->status()) || moved < sizes[i]) {
            status = pending->status();
            stopped = true;
        }
    }
    if (copyFailed) {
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
