// Access to a request's caller's memory (METHOD_NEITHER records hold pointers into the
// caller's address space). Served with process_vm_readv/process_vm_writev on the caller's pid,
// so a bad address fails with STATUS_ACCESS_VIOLATION and never faults. Address 0 is bad.
#pragma once

#include "kernel/Irp.h"

#include <string>

namespace Kernel {

NTSTATUS readCallerMemory(const IRP* irp, uint64_t address, void* destination, size_t length);
NTSTATUS writeCallerMemory(const IRP* irp, uint64_t address, const void* source, size_t length);
// A NUL-terminated 8-bit string; STATUS_INVALID_PARAMETER when no NUL lies within the first
// maxLength bytes.
NTSTATUS readCallerString(const IRP* irp, uint64_t address, size_t maxLength, std::string& out);

// The same for a caller known by its context.
NTSTATUS readCallerMemory(const CallerContext& caller, uint64_t address, void* destination,
                          size_t length);
NTSTATUS writeCallerMemory(const CallerContext& caller, uint64_t address, const void* source,
                           size_t length);
NTSTATUS readCallerString(const CallerContext& caller, uint64_t address, size_t maxLength,
                          std::string& out);

} // namespace Kernel
