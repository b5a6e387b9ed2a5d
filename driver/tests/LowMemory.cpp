#include "LowMemory.h"

#include <stdexcept>
#include <sys/mman.h>

namespace DriverTest {

LowBlock::LowBlock(size_t size) : m_size(size) {
    size_t mapped = size == 0 ? 1 : size;
    void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT,
                   -1, 0);
    if (p == MAP_FAILED)
        throw std::runtime_error("no memory below 4 GiB");
    m_data = static_cast<uint8_t*>(p);
}

LowBlock::~LowBlock() {
    munmap(m_data, m_size == 0 ? 1 : m_size);
}

uint32_t unmappedLowAddress() {
    // A page reserved without access for the life of the process: nothing else lands there.
    static void* page =
        mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (page == MAP_FAILED)
        throw std::runtime_error("no memory below 4 GiB");
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(page)) + 16;
}

} // namespace DriverTest
