// Pool memory with four-character tags. Every block is tracked per tag so tests can prove that
// nothing leaks, and allocations can be made to fail on demand.
#pragma once

#include "kernel/Status.h"

enum POOL_TYPE : uint32_t { NonPagedPool = 0, PagedPool = 1, NonPagedPoolNx = 512 };

// 16-byte aligned; null when memory is short or a failure was injected. Size 0 gives a
// valid block.
void* ExAllocatePoolWithTag(POOL_TYPE poolType, size_t numberOfBytes, ULONG tag);
void* ExAllocatePool(POOL_TYPE poolType, size_t numberOfBytes);
// Freeing a block that is not live, or with another tag, is a driver fault: bug check.
void ExFreePoolWithTag(void* block, ULONG tag);
void ExFreePool(void* block);

namespace Kernel {

// Tag from its four characters in memory order: poolTag("Ddk ").
constexpr ULONG poolTag(const char (&text)[5]) {
    return static_cast<ULONG>(static_cast<uint8_t>(text[0])) |
           static_cast<ULONG>(static_cast<uint8_t>(text[1])) << 8 |
           static_cast<ULONG>(static_cast<uint8_t>(text[2])) << 16 |
           static_cast<ULONG>(static_cast<uint8_t>(text[3])) << 24;
}

// Tags the kernel layer itself uses.
constexpr ULONG TagDevice = poolTag("Devi");   // device objects with extension and VPB
constexpr ULONG TagStrings = poolTag("Strg");  // strings allocated by the Rtl conversions
constexpr ULONG TagUntagged = poolTag("None"); // ExAllocatePool

struct PoolStats final {
    static size_t outstanding(ULONG tag);      // live blocks with this tag
    static size_t outstandingBytes(ULONG tag); // their requested sizes summed
    static size_t outstandingTotal();          // live blocks, all tags
    // The next `count` allocations with `tag` fail (tag 0: any tag); count 0 clears the request.
    static void failAllocations(ULONG tag, uint32_t count);
};

} // namespace Kernel
