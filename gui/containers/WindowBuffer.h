// The bytes of a cipher change's window: whole pages, so the container can be read and written
// with direct I/O (no copy through the page cache), mapped below 4 GiB where the system allows,
// so the drive control hands them to the driver as they are instead of copying them into low
// memory of its own. Any other placement still works, only slower.
#pragma once

#include <cstddef>
#include <cstdint>

namespace PelkContainers {

class CWindowBuffer final {
public:
    CWindowBuffer() = default;
    ~CWindowBuffer() { release(); }
    CWindowBuffer(CWindowBuffer&& other) noexcept;
    CWindowBuffer& operator=(CWindowBuffer&& other) noexcept;
    CWindowBuffer(const CWindowBuffer&) = delete;
    CWindowBuffer& operator=(const CWindowBuffer&) = delete;

    // Sets the length; the bytes are kept unless the buffer has to grow (a window is read
    // into it whole). False, with no bytes, when no memory is left.
    bool resize(size_t bytes);

    uint8_t* data() { return m_data; }
    const uint8_t* data() const { return m_data; }
    size_t size() const { return m_size; }
    uint8_t* begin() { return m_data; }
    uint8_t* end() { return m_data + m_size; }
    const uint8_t* begin() const { return m_data; }
    const uint8_t* end() const { return m_data + m_size; }

private:
    void release();

    uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_mapped = 0;
};

} // namespace PelkContainers
