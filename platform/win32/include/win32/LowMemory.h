// Memory below 4 GiB for buffers that 32-bit pointer fields of request records point at.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Win32 {

// Zeroed, page-granular, below 2 GiB (mmap MAP_32BIT). Null when none is left.
void* lowAllocate(size_t bytes);
void lowFree(void* block);
// The 32-bit form of a low address (0 for null).
uint32_t lowAddress(const void* block);

// A low buffer owned by scope.
class LowBuffer final {
public:
    explicit LowBuffer(size_t bytes) : m_data(lowAllocate(bytes)), m_size(m_data ? bytes : 0) {}
    ~LowBuffer() { lowFree(m_data); }
    LowBuffer(const LowBuffer&) = delete;
    LowBuffer& operator=(const LowBuffer&) = delete;

    void* data() const { return m_data; }
    size_t size() const { return m_size; }
    uint32_t address() const { return lowAddress(m_data); }
    template <typename T> T* as() const { return static_cast<T*>(m_data); }

private:
    void* m_data;
    size_t m_size;
};

} // namespace Win32
