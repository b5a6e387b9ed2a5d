#include "cipher/BlockCipher.h"

#include <atomic>
#include <cstdlib>

namespace Driver {
namespace {

void* heapAllocate(size_t size) noexcept {
    return std::malloc(size);
}
void heapRelease(void* block) noexcept {
    std::free(block);
}

constexpr CipherAllocator heapAllocator{heapAllocate, heapRelease};

// Objects remember nothing about their allocator, so the allocator is only switched
// while no cipher exists (driver load and unload).
std::atomic<const CipherAllocator*> current{&heapAllocator};
CipherAllocator installed{};

} // namespace

void setCipherAllocator(const CipherAllocator& allocator) {
    installed = allocator;
    current.store(&installed);
}

void resetCipherAllocator() {
    current.store(&heapAllocator);
}

void* BlockCipher::operator new(size_t size, const std::nothrow_t&) noexcept {
    return current.load()->allocate(size);
}

void BlockCipher::operator delete(void* block) noexcept {
    if (block)
        current.load()->release(block);
}

} // namespace Driver
