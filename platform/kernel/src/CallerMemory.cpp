// Caller memory through process_vm_readv/process_vm_writev: the kernel checks every page, so a
// bad address gives an error instead of a fault. Where those calls are not allowed (seccomp,
// ptrace restrictions) /proc/<pid>/mem serves the same purpose.
#include "kernel/CallerMemory.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/uio.h>
#include <unistd.h>

namespace Kernel {
namespace {

constexpr uint64_t pageSize = 4096;

NTSTATUS statusFromErrno(int error) {
    switch (error) {
    case ESRCH:
        return STATUS_PROCESS_IS_TERMINATING;
    case EPERM:
    case EACCES:
        return STATUS_ACCESS_DENIED;
    case ENOMEM:
        return STATUS_INSUFFICIENT_RESOURCES;
    default:
        return STATUS_ACCESS_VIOLATION;
    }
}

NTSTATUS throughProcMem(int32_t pid, uint64_t address, void* buffer, size_t length, bool write) {
    const std::string path = "/proc/" + std::to_string(pid) + "/mem";
    const int fd = ::open(path.c_str(), (write ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        return statusFromErrno(errno);
    const ssize_t n = write ? ::pwrite(fd, buffer, length, static_cast<off_t>(address))
                            : ::pread(fd, buffer, length, static_cast<off_t>(address));
    const int error = errno;
    ::close(fd);
    if (n < 0)
        return error == EIO || error == EFAULT ? STATUS_ACCESS_VIOLATION : statusFromErrno(error);
    return static_cast<size_t>(n) == length ? STATUS_SUCCESS : STATUS_ACCESS_VIOLATION;
}

NTSTATUS transfer(const CallerContext& caller, uint64_t address, void* buffer, size_t length,
                  bool write) {
    if (length == 0)
        return STATUS_SUCCESS;
    // Address 0 and ranges that wrap around are never valid; addresses above the user half
    // cannot belong to a caller.
    if (address == 0 || address + length < address || address + length > (uint64_t(1) << 47))
        return STATUS_ACCESS_VIOLATION;
    iovec local{buffer, length};
    iovec remote{reinterpret_cast<void*>(static_cast<uintptr_t>(address)), length};
    const ssize_t n = write ? ::process_vm_writev(caller.pid, &local, 1, &remote, 1, 0)
                            : ::process_vm_readv(caller.pid, &local, 1, &remote, 1, 0);
    if (n < 0) {
        if (errno == ENOSYS || errno == EPERM)
            return throughProcMem(caller.pid, address, buffer, length, write);
        return statusFromErrno(errno);
    }
    // A short transfer stopped at a page the caller cannot access.
    return static_cast<size_t>(n) == length ? STATUS_SUCCESS : STATUS_ACCESS_VIOLATION;
}

} // namespace

NTSTATUS readCallerMemory(const CallerContext& caller, uint64_t address, void* destination,
                          size_t length) {
    return transfer(caller, address, destination, length, false);
}

NTSTATUS writeCallerMemory(const CallerContext& caller, uint64_t address, const void* source,
                           size_t length) {
    return transfer(caller, address, const_cast<void*>(source), length, true);
}

NTSTATUS readCallerString(const CallerContext& caller, uint64_t address, size_t maxLength,
                          std::string& out) {
    out.clear();
    if (address == 0)
        return STATUS_ACCESS_VIOLATION;
    char chunk[pageSize];
    size_t total = 0;
    while (total < maxLength) {
        // Never read past the page that holds the next byte: the string may end just before an
        // unmapped page.
        const uint64_t at = address + total;
        const size_t take =
            std::min<uint64_t>({pageSize - at % pageSize, maxLength - total, sizeof chunk});
        const NTSTATUS status = readCallerMemory(caller, at, chunk, take);
        if (!NT_SUCCESS(status)) {
            out.clear();
            return status;
        }
        const auto* end = std::find(chunk, chunk + take, '\0');
        out.append(chunk, static_cast<size_t>(end - chunk));
        if (end != chunk + take)
            return STATUS_SUCCESS;
        total += take;
    }
    out.clear();
    return STATUS_INVALID_PARAMETER;
}

NTSTATUS readCallerMemory(const IRP* irp, uint64_t address, void* destination, size_t length) {
    return readCallerMemory(irp->Caller, address, destination, length);
}

NTSTATUS writeCallerMemory(const IRP* irp, uint64_t address, const void* source, size_t length) {
    return writeCallerMemory(irp->Caller, address, source, length);
}

NTSTATUS readCallerString(const IRP* irp, uint64_t address, size_t maxLength, std::string& out) {
    return readCallerString(irp->Caller, address, maxLength, out);
}

} // namespace Kernel
