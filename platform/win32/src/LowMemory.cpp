/*
 * Allocates memory whose address fits in 32 bits by mapping it with MAP_32BIT. A 16-byte header in
 * front of each block records the mapping length, so lowFree can unmap it from the block pointer
 * alone, and lowAddress truncates a block's address to 32 bits.
 */
#include "win32/LowMemory.h"

#include <cstring>
#include <sys/mman.h>

namespace Win32 {

namespace {
// Each block starts with its mapping length, one header of 16 bytes.
constexpr size_t Header = 16;
} // namespace

void* lowAllocate(size_t bytes) {
    // Requests above 1 GiB are refused.
    if (bytes > (size_t(1) << 30)) {
        return nullptr;
    }
    // For 100 bytes the mapping is 116 long and the caller gets base + 16, which keeps 16-byte
    // alignment.
    size_t length = bytes + Header;
    void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (base == MAP_FAILED) {
        return nullptr;
    }
    std::memcpy(base, &length, sizeof(length));
    return static_cast<char*>(base) + Header;
}

void lowFree(void* block) {
    if (!block) {
        return;
    }
    char* base = static_cast<char*>(block) - Header;
    size_t length;
    std::memcpy(&length, base, sizeof(length));
    munmap(base, length);
}

// Exact only for blocks from lowAllocate, whose mappings lie in the low range.
uint32_t lowAddress(const void* block) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block));
}

} // namespace Win32
