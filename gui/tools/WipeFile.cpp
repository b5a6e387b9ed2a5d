#include "WipeFile.h"

#include "WipePasses.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace PelkTools {

namespace {

std::string openFailure(int code) {
    switch (code) {
    case ELOOP:
        return "a symbolic link: not followed";
    case ETXTBSY:
        return "busy: a running program";
    case EROFS:
        return "on a read-only file system";
    case EACCES:
    case EPERM:
        return "read-only: no permission to overwrite it";
    default:
        return std::strerror(code);
    }
}

class CFileDescriptor final {
public:
    explicit CFileDescriptor(int fd) : m_fd(fd) {}
    ~CFileDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// The Linux form of resetting the file's attributes: give its owner write permission. Only
// for a regular file, never through a link.
void makeWritable(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && !(info.st_mode & S_IWUSR))
        ::fchmodat(AT_FDCWD, path.c_str(), (info.st_mode & 07777) | S_IWUSR, AT_SYMLINK_NOFOLLOW);
}

bool writeAll(int fd, const uint8_t* data, size_t length, uint64_t position) {
    while (length > 0) {
        const ssize_t done = ::pwrite(fd, data, length, static_cast<off_t>(position));
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += done;
        length -= static_cast<size_t>(done);
        position += static_cast<uint64_t>(done);
    }
    return true;
}

} // namespace

eWipeFile wipeFile(const std::string& path, PelkUtilities::IBuilder* builder, std::string& reason,
                   const tWipeHooks& hooks) {
    makeWritable(path);
    CFileDescriptor file(
        ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) {
        reason = openFailure(errno);
        return eWipeFile::Failed;
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = "not a regular file";
        return eWipeFile::Failed;
    }
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    if (size == 0)
        return eWipeFile::Wiped;

    std::unique_ptr<uint8_t[]> buffer(new uint8_t[WipeBlockBytes]);
    const uint64_t total = size * WipePassCount;
    for (int pass = 0; pass < WipePassCount; ++pass) {
        if (!isRandomPass(pass))
            fillPass(pass, buffer.get(), WipeBlockBytes);
        for (uint64_t position = 0; position < size; position += WipeBlockBytes) {
            const size_t length =
                static_cast<size_t>(std::min<uint64_t>(WipeBlockBytes, size - position));
            if (isRandomPass(pass))
                fillPass(pass, buffer.get(), length);
            if (builder != nullptr) {
                builder->processMessages();
                if (builder->isCancelled())
                    return eWipeFile::Cancelled;
            }
            if (!writeAll(file.get(), buffer.get(), length, position)) {
                reason = std::strerror(errno);
                return eWipeFile::Failed;
            }
            if (builder != nullptr) {
                const uint64_t done = position + length + static_cast<uint64_t>(pass) * size;
                builder->setProgress2(static_cast<int>(done * 100 / total));
                builder->processMessages();
            }
        }
        if (builder != nullptr)
            builder->processMessages();
        if (::fdatasync(file.get()) != 0) {
            reason = std::strerror(errno);
            return eWipeFile::Failed;
        }
        if (hooks.afterPass)
            hooks.afterPass(path, pass);
    }
    return eWipeFile::Wiped;
}

} // namespace PelkTools
