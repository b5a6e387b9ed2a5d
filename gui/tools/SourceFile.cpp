#include "SourceFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PelkTools {

CSourceFile::~CSourceFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CSourceFile::open(const std::string& path, std::string& error) {
    // Non-blocking so that a named pipe given by mistake cannot hang the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? "is a folder" : "is not a regular file";
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Files of /proc and /sys give their size as 0 and still hold data: the format needs the
    // length before the first chunk, so such a file is refused rather than taken as empty.
    char probe = 0;
    if (info.st_size == 0 && ::pread(fd, &probe, 1, 0) > 0) {
        error = "reports a size of 0 but holds data (a file of /proc or /sys?); copy it to an "
                "ordinary file first";
        ::close(fd);
        return false;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    m_fd = fd;
    m_size = static_cast<uint64_t>(info.st_size);
    m_position = 0;
    return true;
}

bool CSourceFile::readExactly(void* data, size_t length, std::string& error) {
    auto* at = static_cast<uint8_t*>(data);
    while (length > 0) {
        const ssize_t got = ::read(m_fd, at, length);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            error = std::strerror(errno);
            return false;
        }
        if (got == 0) {
            error = "the file ends early";
            return false;
        }
        at += got;
        length -= static_cast<size_t>(got);
        m_position += static_cast<uint64_t>(got);
    }
    return true;
}

} // namespace PelkTools
