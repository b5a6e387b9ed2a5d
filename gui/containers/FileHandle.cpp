#include "FileHandle.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace PelkContainers {

bool FileHandle::close() {
    if (m_fd < 0)
        return true;
    const int fd = std::exchange(m_fd, -1);
    return ::close(fd) == 0;
}

bool readAllAt(int fd, void* data, size_t length, uint64_t offset) {
    auto* bytes = static_cast<uint8_t*>(data);
    size_t done = 0;
    while (done < length) {
        const ssize_t n =
            ::pread(fd, bytes + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool writeAllAt(int fd, const void* data, size_t length, uint64_t offset) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < length) {
        const ssize_t n =
            ::pwrite(fd, bytes + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

int64_t FileHandle::size() const {
    struct stat info {};
    if (::fstat(m_fd, &info) != 0)
        return -1;
    return info.st_size;
}

} // namespace PelkContainers
