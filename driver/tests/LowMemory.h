// Memory below 4 GiB for what request records point at: their pointer fields are 32 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace DriverTest {

class LowBlock final {
public:
    explicit LowBlock(size_t size);
    ~LowBlock();
    LowBlock(const LowBlock&) = delete;
    LowBlock& operator=(const LowBlock&) = delete;

    uint8_t* data() const { return m_data; }
    size_t size() const { return m_size; }
    uint32_t address() const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m_data)); }

    template <typename T> T& as() const { return *reinterpret_cast<T*>(m_data); }

private:
    uint8_t* m_data;
    size_t m_size;
};

// A NUL-terminated copy of the text in low memory.
class LowText final {
public:
    explicit LowText(std::string_view text) : m_block(text.size() + 1) {
        std::memcpy(m_block.data(), text.data(), text.size());
        m_block.data()[text.size()] = 0;
    }
    uint32_t address() const { return m_block.address(); }

private:
    LowBlock m_block;
};

// An address below 4 GiB that cannot be read or written.
uint32_t unmappedLowAddress();

} // namespace DriverTest
