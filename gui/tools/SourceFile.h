// The file a tool reads: a regular file, read from start to end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace PelkTools {

class CSourceFile final {
public:
    CSourceFile() = default;
    ~CSourceFile();
    CSourceFile(const CSourceFile&) = delete;
    CSourceFile& operator=(const CSourceFile&) = delete;

    // False with error set for a missing, unreadable or non-regular file.
    bool open(const std::string& path, std::string& error);
    uint64_t size() const { return m_size; }
    uint64_t position() const { return m_position; }
    // The next length bytes; false when the file ends before or a read fails.
    bool readExactly(void* data, size_t length, std::string& error);

private:
    int m_fd = -1;
    uint64_t m_size = 0;
    uint64_t m_position = 0;
};

} // namespace PelkTools
