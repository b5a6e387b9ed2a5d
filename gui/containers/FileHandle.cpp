/*
 * Opens container files with a regular-file check, and runs whole-length positioned reads and
 * writes that loop past short transfers and EINTR. FileHandle owns one descriptor and closes it on
 * destruction, reset or move-assignment.
 */
#include "FileHandle.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PelkContainers {

int openContainerFile(const std::string& path, int flags) {
    // O_NONBLOCK is added for the open itself so that a FIFO cannot hang it; it is cleared
    // afterwards unless the caller asked for it.
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        // When fstat itself failed, info is still zeroed, so errno becomes EINVAL.
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    if ((flags & O_NONBLOCK) == 0)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool onReadOnlyFileSystem(const std::string& path) {
    const int fd = openContainerFile(path, O_RDWR);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    // Only EROFS counts; a missing file or denied access gives false.
    return errno == EROFS;
}

bool FileHandle::close() {
    if (m_fd < 0)
        return true;
    // The handle is marked closed before close runs, so the same number is never closed twice,
    // even when close fails.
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
            // For example, asking for 512 bytes of a 100-byte file reads 100, then gets 0 and
            // fails with EIO.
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
