// Tagged non-paged pool for the driver's objects and buffers.
#pragma once

#include "kernel/Kernel.h"

#include <cstdint>
#include <new>
#include <utility>

namespace Driver {

constexpr uint32_t makePoolTag(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 |
           uint32_t(uint8_t(text[2])) << 16 | uint32_t(uint8_t(text[3])) << 24;
}

// Queue entries and the write scratch buffer use "Zelt"; everything else "Ddk ".
constexpr uint32_t DriverTag = makePoolTag("Ddk ");
constexpr uint32_t QueueTag = makePoolTag("Zelt");

inline void* poolAllocate(size_t size, uint32_t tag = DriverTag) {
    return ExAllocatePoolWithTag(NonPagedPool, size, tag);
}

inline void poolFree(void* block, uint32_t tag = DriverTag) {
    if (block)
        ExFreePoolWithTag(block, tag);
}

// Constructs an object in a pool block; null when the pool is short.
template <typename T, typename... Args> T* poolNew(Args&&... args) {
    void* block = poolAllocate(sizeof(T));
    if (!block)
        return nullptr;
    return new (block) T(std::forward<Args>(args)...);
}

template <typename T> void poolDelete(T* object) {
    if (!object)
        return;
    object->~T();
    poolFree(object);
}

} // namespace Driver
