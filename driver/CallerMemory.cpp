/*
 * Copies data from and to the requesting process's memory through the kernel and turns away
 * address zero first. Caller strings are read in pieces that end at page boundaries, so the reads
 * stop at the terminator and do not touch the next page.
 */
#include "CallerMemory.h"

#include <cstring>

namespace Driver {

namespace {
constexpr uint64_t PageSize = 4096;
}

NTSTATUS readCaller(IRP* irp, uint64_t address, void* out, size_t length) {
    if (address == 0)
        return STATUS_ACCESS_VIOLATION;
    return Kernel::readCallerMemory(irp, address, out, length);
}

NTSTATUS writeCaller(IRP* irp, uint64_t address, const void* data, size_t length) {
    if (address == 0)
        return STATUS_ACCESS_VIOLATION;
    return Kernel::writeCallerMemory(irp, address, data, length);
}

NTSTATUS readCallerText(IRP* irp, uint32_t address, char* out, size_t capacity) {
    if (capacity == 0)
        return STATUS_INVALID_PARAMETER;
    out[0] = 0;
    if (address == 0)
        return STATUS_SUCCESS;
    size_t done = 0;
    while (done < capacity) {
        uint64_t at = uint64_t(address) + done;
        // The first chunk runs only to the end of the address's page: at 0x1FF0, at % 4096 is
        // 4080, so the chunk is 16 bytes. Every later chunk is a whole page or whatever capacity
        // is left.
        size_t chunk = size_t(PageSize - at % PageSize);
        if (chunk > capacity - done)
            chunk = capacity - done;
        NTSTATUS status = readCaller(irp, at, out + done, chunk);
        if (!NT_SUCCESS(status))
            return status;
        if (std::memchr(out + done, 0, chunk) != nullptr)
            return STATUS_SUCCESS;
        done += chunk;
    }
    // No terminator fits in capacity, so the last byte is set to 0 to keep out a valid string, and
    // the text is reported as too long.
    out[capacity - 1] = 0;
    return STATUS_INVALID_PARAMETER;
}

} // namespace Driver
