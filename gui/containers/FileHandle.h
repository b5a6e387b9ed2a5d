// A POSIX file descriptor that closes itself, with whole-length positioned reads and writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace PelkContainers {

// Exactly length bytes at offset on fd, past short transfers and interruptions, or false with
// errno saying why (EIO where the file took or gave no bytes).
bool readAllAt(int fd, void* data, size_t length, uint64_t offset);
bool writeAllAt(int fd, const void* data, size_t length, uint64_t offset);

// A container file opened with flags (O_RDONLY, O_RDWR, ...), or -1 with errno set. Anything
// but a regular file is refused before it can block: a named pipe in a container's place
// would hang the open or the first read for ever.
int openContainerFile(const std::string& path, int flags);

// The file lies on a file system mounted read-only: it can be opened for reading only.
bool onReadOnlyFileSystem(const std::string& path);

class FileHandle final {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : m_fd(fd) {}
    ~FileHandle() { close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle(FileHandle&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileHandle& operator=(FileHandle&& other) noexcept {
        if (this != &other)
            reset(std::exchange(other.m_fd, -1));
        return *this;
    }

    bool valid() const { return m_fd >= 0; }
    int get() const { return m_fd; }
    void reset(int fd) {
        close();
        m_fd = fd;
    }
    // False if closing reported an error (a delayed write failure); true when nothing was open.
    bool close();

    // Exactly length bytes at offset, or false.
    bool readAt(void* data, size_t length, uint64_t offset) const {
        return readAllAt(m_fd, data, length, offset);
    }
    bool writeAt(const void* data, size_t length, uint64_t offset) const {
        return writeAllAt(m_fd, data, length, offset);
    }
    // -1 on failure.
    int64_t size() const;

private:
    int m_fd = -1;
};

} // namespace PelkContainers
