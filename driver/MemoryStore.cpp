#include "MemoryStore.h"

#include "Pool.h"

#include <cstring>

namespace Driver {

bool MemoryStore::open() {
    uint32_t bytes = static_cast<uint32_t>(size());
    if (m_memory != nullptr || bytes == 0)
        return false;
    m_memory = static_cast<uint8_t*>(poolAllocate(bytes));
    if (m_memory == nullptr)
        return false;
    std::memset(m_memory, 0, bytes);
    m_allocated = bytes;
    return true;
}

bool MemoryStore::close() {
    if (m_memory != nullptr) {
        // The block held the volume's (encrypted) bytes; do not hand them to the next owner.
        std::memset(m_memory, 0, m_allocated);
        poolFree(m_memory);
    }
    m_memory = nullptr;
    m_allocated = 0;
    return true;
}

// The whole 64-bit offset counts, so an offset beyond 4 GiB never wraps into the block.
bool MemoryStore::inside(uint64_t offset, uint32_t length) const {
    return m_memory != nullptr && offset <= m_allocated && length <= m_allocated - offset;
}

bool MemoryStore::read(uint64_t offset, uint32_t length, void* buffer) {
    if (!inside(offset, length))
        return false;
    std::memcpy(buffer, m_memory + offset, length);
    return true;
}

bool MemoryStore::write(uint64_t offset, uint32_t length, const void* buffer) {
    if (readOnly() || !inside(offset, length))
        return false;
    std::memcpy(m_memory + offset, buffer, length);
    return true;
}

} // namespace Driver
