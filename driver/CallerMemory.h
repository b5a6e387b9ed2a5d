// Access to the memory of the process that sent a request, for records that carry
// addresses. Bad addresses fail with a status and never fault.
#pragma once

#include "kernel/Kernel.h"

#include <cstddef>
#include <cstdint>

namespace Driver {

NTSTATUS readCaller(IRP* irp, uint64_t address, void* out, size_t length);
NTSTATUS writeCaller(IRP* irp, uint64_t address, const void* data, size_t length);

// Reads a NUL-terminated 8-bit string into out (capacity bytes with the terminator), a page
// at a time so that a string ending just before an unmapped page is read. A null address
// gives the empty string. STATUS_INVALID_PARAMETER when it does not fit, an access
// violation on a bad address; out may hold part of the text then, and the caller wipes it.
NTSTATUS readCallerText(IRP* irp, uint32_t address, char* out, size_t capacity);

inline uint64_t callerAddress(const void* pointer) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer));
}

} // namespace Driver
