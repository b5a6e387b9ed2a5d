/*
 * Keeps the window's bytes in an anonymous page mapping that only grows: resize maps a new,
 * page-rounded region when asked for more than is mapped and otherwise only changes the length;
 * moves hand the mapping over and leave the source empty, so its destructor unmaps nothing.
 */
#include "WindowBuffer.h"

#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace PelkContainers {

namespace {

void* mapPages(size_t bytes) {
    constexpr int Anonymous = MAP_PRIVATE | MAP_ANONYMOUS;
    // MAP_32BIT asks for a low address; where that mapping fails, any address is taken.
    void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, Anonymous | MAP_32BIT, -1, 0);
    if (pages == MAP_FAILED)
        pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, Anonymous, -1, 0);
    return pages == MAP_FAILED ? nullptr : pages;
}

} // namespace

CWindowBuffer::CWindowBuffer(CWindowBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_mapped(std::exchange(other.m_mapped, 0)) {}

CWindowBuffer& CWindowBuffer::operator=(CWindowBuffer&& other) noexcept {
    if (this != &other) {
        release();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_mapped = std::exchange(other.m_mapped, 0);
    }
    return *this;
}

bool CWindowBuffer::resize(size_t bytes) {
    if (bytes > m_mapped) {
        release();
        const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        // With 4096-byte pages, 16 MB plus 1 byte maps 16 MB plus 4096; growing drops the old
        // bytes.
        const size_t mapped = (bytes + page - 1) / page * page;
        m_data = static_cast<uint8_t*>(mapPages(mapped));
        if (m_data == nullptr)
            return false;
        m_mapped = mapped;
    }
    m_size = bytes;
    return true;
}

void CWindowBuffer::release() {
    if (m_data != nullptr)
        ::munmap(m_data, m_mapped);
    m_data = nullptr;
    m_size = 0;
    m_mapped = 0;
}

} // namespace PelkContainers
