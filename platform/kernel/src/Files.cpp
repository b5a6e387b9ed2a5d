// Zw file calls over POSIX files.
#include "kernel/Files.h"
#include "Internal.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Kernel {
namespace {

constexpr ACCESS_MASK readRights = GENERIC_READ | GENERIC_ALL | FILE_READ_DATA | MAXIMUM_ALLOWED;
constexpr ACCESS_MASK writeRights =
    GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA | MAXIMUM_ALLOWED;

struct ShareEntry {
    bool read;
    bool write;
    ULONG share;
};

// Every open of every file, by (device, inode), for the share-mode rules.
struct ShareTable {
    std::mutex lock;
    std::map<std::pair<dev_t, ino_t>, std::multimap<uint64_t, ShareEntry>> files;
    uint64_t nextId = 1;
};

ShareTable& shares() {
    static ShareTable* instance = new ShareTable; // lives for the whole process
    return *instance;
}

class FileObjectHandle final : public HandleObject {
public:
    ~FileObjectHandle() override {
        if (m_shareId != 0) {
            ShareTable& table = shares();
            std::lock_guard guard(table.lock);
            auto it = table.files.find(m_key);
            if (it != table.files.end()) {
                it->second.erase(m_shareId);
                if (it->second.empty())
                    table.files.erase(it);
            }
        }
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_cachedFd >= 0)
            ::close(m_cachedFd);
    }

    // The descriptor for a transfer of this length: an unbuffered handle moves short transfers
    // through the page cache.
    int fdFor(size_t length);

    int m_fd = -1;
    bool m_read = false;
    bool m_write = false;
    bool m_direct = false;
    std::pair<dev_t, ino_t> m_key{};
    uint64_t m_shareId = 0;
    std::mutex m_positionLock;
    int64_t m_position = 0;

private:
    // The same open file again without O_DIRECT, made on first use.
    std::mutex m_cachedLock;
    int m_cachedFd = -1;
    bool m_cachedTried = false;
};

// Unbuffered transfers shorter than this go through the page cache. A FUSE file-system tool
// writes a sector or a cluster at a time and waits for each: as a direct write every one of
// them waited for the disk, while the page cache takes it at memory speed and hands it to the
// disk later, still before the file is flushed (a flush syncs the whole file, whichever
// descriptor wrote). A process that dies loses nothing either way: the page cache is the
// kernel's. Long transfers stay direct: they reach the disk at its full speed without filling
// the cache with data the file system above caches already.
constexpr size_t CachedBelow = 128 * 1024;
// What a direct transfer's offset, length and buffer are multiples of on every disk we meet.
constexpr uintptr_t DirectAlignment = 512;

int FileObjectHandle::fdFor(size_t length) {
    if (!m_direct || length >= CachedBelow)
        return m_fd;
    std::lock_guard guard(m_cachedLock);
    if (!m_cachedTried) {
        m_cachedTried = true;
        // Through /proc: the very file this handle opened, even if its path changed since.
        const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
        m_cachedFd = ::open(self.c_str(), (m_write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    }
    return m_cachedFd >= 0 ? m_cachedFd : m_fd;
}

NTSTATUS statusFromErrno(int error) {
    switch (error) {
    case ENOENT:
        return STATUS_OBJECT_NAME_NOT_FOUND;
    case ENOTDIR:
        return STATUS_OBJECT_PATH_NOT_FOUND;
    case EEXIST:
        return STATUS_OBJECT_NAME_COLLISION;
    case EACCES:
    case EPERM:
        return STATUS_ACCESS_DENIED;
    case EROFS:
        return STATUS_MEDIA_WRITE_PROTECTED;
    case ENOSPC:
    case EDQUOT:
        return STATUS_DISK_FULL;
    case EISDIR:
        return STATUS_FILE_IS_A_DIRECTORY;
    case EINVAL:
    case EFAULT:
        return STATUS_INVALID_PARAMETER;
    case ENAMETOOLONG:
        return STATUS_OBJECT_NAME_INVALID;
    case EMFILE:
    case ENFILE:
    case ENOMEM:
        return STATUS_INSUFFICIENT_RESOURCES;
    case EIO:
        return STATUS_IO_DEVICE_ERROR;
    case EBADF:
        return STATUS_INVALID_HANDLE;
    default:
        return STATUS_UNSUCCESSFUL;
    }
}

bool startsWithIgnoreCase(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && equalsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

bool isLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// The NT sharing rules between an existing open and a new one.
bool conflicts(const ShareEntry& existing, const ShareEntry& wanted) {
    return (existing.read && !(wanted.share & FILE_SHARE_READ)) ||
           (existing.write && !(wanted.share & FILE_SHARE_WRITE)) ||
           (wanted.read && !(existing.share & FILE_SHARE_READ)) ||
           (wanted.write && !(existing.share & FILE_SHARE_WRITE));
}

int openFlags(bool write, bool direct) {
    return (write ? O_RDWR : O_RDONLY) | O_CLOEXEC | (direct ? O_DIRECT : 0);
}

// Opens with O_DIRECT when asked; a file system that refuses it with EINVAL (tmpfs before
// Linux 6.6, some FUSE mounts) gets a buffered open instead, and the handle records that.
int openPath(const std::string& path, int flags, bool& direct) {
    int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0 && errno == EINVAL && (flags & O_DIRECT)) {
        fd = ::open(path.c_str(), flags & ~O_DIRECT, 0600);
        if (fd >= 0)
            direct = false;
    }
    return fd;
}

bool parentExists(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return true;
    struct stat st {};
    return ::stat(path.substr(0, slash).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string drivesDirectory() {
    const char* value = std::getenv("QUORLIN_DRIVES_DIR");
    return value != nullptr && *value != 0 ? value : "/media/quorlin";
}

NTSTATUS filePathFromObjectName(std::u16string_view name, std::string& path) {
    std::u16string_view rest;
    bool found = false;
    for (std::u16string_view prefix : {u"\\DosDevices\\", u"\\??\\", u"\\GLOBAL??\\"}) {
        if (startsWithIgnoreCase(name, prefix)) {
            rest = name.substr(prefix.size());
            found = true;
            break;
        }
    }
    if (!found)
        return STATUS_OBJECT_PATH_NOT_FOUND;
    if (!rest.empty() && rest.front() == u'/') {
        path = toUtf8(rest);
        return path.find('\0') == std::string::npos ? STATUS_SUCCESS : STATUS_OBJECT_NAME_INVALID;
    }
    if (rest.size() < 2 || !isLetter(rest[0]) || rest[1] != u':')
        return STATUS_OBJECT_NAME_INVALID;
    std::string letter(1, static_cast<char>(rest[0] & ~0x20)); // upper case
    std::string result = drivesDirectory() + "/" + letter;
    // The rest is split at backslashes (or slashes); dot components could leave the drive.
    std::u16string_view tail = rest.substr(2);
    size_t start = 0;
    while (start <= tail.size()) {
        size_t end = tail.find_first_of(u"\\/", start);
        if (end == std::u16string_view::npos)
            end = tail.size();
        const std::u16string_view component = tail.substr(start, end - start);
        if (component == u"." || component == u"..")
            return STATUS_OBJECT_NAME_INVALID;
        if (!component.empty()) {
            result += '/';
            result += toUtf8(component);
        }
        start = end + 1;
    }
    if (result.find('\0') != std::string::npos)
        return STATUS_OBJECT_NAME_INVALID;
    path = result;
    return STATUS_SUCCESS;
}

bool fileUsesDirectIo(HANDLE fileHandle) {
    auto file = lookupHandleAs<FileObjectHandle>(fileHandle);
    return file && file->m_direct;
}

NTSTATUS fileIdentity(HANDLE fileHandle, uint64_t& device, uint64_t& inode) {
    auto file = lookupHandleAs<FileObjectHandle>(fileHandle);
    if (!file)
        return STATUS_INVALID_HANDLE;
    device = file->m_key.first;
    inode = file->m_key.second;
    return STATUS_SUCCESS;
}

NTSTATUS holdSharedLock(HANDLE fileHandle) {
    auto file = lookupHandleAs<FileObjectHandle>(fileHandle);
    if (!file)
        return STATUS_INVALID_HANDLE;
    while (::flock(file->m_fd, LOCK_SH | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        // A file system without locks (some FUSE ones) holds nothing and refuses nothing.
        if (errno == EOPNOTSUPP || errno == ENOSYS || errno == ENOLCK)
            return STATUS_SUCCESS;
        return errno == EWOULDBLOCK ? STATUS_SHARING_VIOLATION : statusFromErrno(errno);
    }
    return STATUS_SUCCESS;
}

} // namespace Kernel

NTSTATUS ZwCreateFile(HANDLE* fileHandle, ACCESS_MASK desiredAccess,
                      OBJECT_ATTRIBUTES* objectAttributes, IO_STATUS_BLOCK* ioStatusBlock,
                      LARGE_INTEGER*, ULONG, ULONG shareAccess, ULONG createDisposition,
                      ULONG createOptions, void*, ULONG) {
    if (fileHandle == nullptr || objectAttributes == nullptr || ioStatusBlock == nullptr)
        return STATUS_INVALID_PARAMETER;
    *fileHandle = nullptr;
    ioStatusBlock->Information = 0;
    const auto fail = [&](NTSTATUS status) {
        ioStatusBlock->Status = status;
        return status;
    };
    if (objectAttributes->RootDirectory != nullptr || createDisposition > FILE_OVERWRITE_IF)
        return fail(STATUS_INVALID_PARAMETER);
    std::string path;
    NTSTATUS status =
        Kernel::filePathFromObjectName(Kernel::view(objectAttributes->ObjectName), path);
    if (!NT_SUCCESS(status))
        return fail(status);

    auto file = std::make_shared<Kernel::FileObjectHandle>();
    file->m_read = (desiredAccess & Kernel::readRights) != 0;
    file->m_write = (desiredAccess & Kernel::writeRights) != 0;
    file->m_direct = (createOptions & FILE_NO_INTERMEDIATE_BUFFERING) != 0;
    const bool truncates = createDisposition == FILE_SUPERSEDE ||
                           createDisposition == FILE_OVERWRITE ||
                           createDisposition == FILE_OVERWRITE_IF;
    if (truncates && !file->m_write)
        return fail(STATUS_ACCESS_DENIED);
    const bool mayCreate = createDisposition != FILE_OPEN && createDisposition != FILE_OVERWRITE;
    const bool mustCreate = createDisposition == FILE_CREATE;
    const int baseFlags = Kernel::openFlags(file->m_write, file->m_direct);

    // Open the existing file first, so that the sharing check runs before anything changes it;
    // create only when it is missing (O_EXCL: a racing creator makes us open it instead).
    bool created = false;
    int fd = -1;
    for (int attempt = 0; attempt < 4 && fd < 0; ++attempt) {
        if (!mustCreate) {
            fd = Kernel::openPath(path, baseFlags, file->m_direct);
            if (fd >= 0 || errno != ENOENT || !mayCreate)
                break;
        }
        fd = Kernel::openPath(path, baseFlags | O_CREAT | O_EXCL, file->m_direct);
        if (fd >= 0)
            created = true;
        else if (errno != EEXIST || mustCreate)
            break;
    }
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT && !Kernel::parentExists(path))
            return fail(STATUS_OBJECT_PATH_NOT_FOUND);
        return fail(Kernel::statusFromErrno(error));
    }
    file->m_fd = fd;

    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return fail(Kernel::statusFromErrno(errno));
    if (S_ISDIR(st.st_mode) && !(createOptions & FILE_DIRECTORY_FILE))
        return fail(STATUS_FILE_IS_A_DIRECTORY);
    if (!S_ISDIR(st.st_mode) && (createOptions & FILE_DIRECTORY_FILE))
        return fail(STATUS_NOT_A_DIRECTORY);

    {
        Kernel::ShareTable& table = Kernel::shares();
        std::lock_guard guard(table.lock);
        const Kernel::ShareEntry wanted{file->m_read, file->m_write, shareAccess};
        auto& opens = table.files[{st.st_dev, st.st_ino}];
        for (const auto& [id, existing] : opens) {
            if (Kernel::conflicts(existing, wanted))
                return fail(STATUS_SHARING_VIOLATION);
        }
        file->m_key = {st.st_dev, st.st_ino};
        file->m_shareId = table.nextId++;
        opens.emplace(file->m_shareId, wanted);
    }

    ULONG information = created ? FILE_CREATED : FILE_OPENED;
    if (truncates && !created) {
        if (::ftruncate(fd, 0) != 0)
            return fail(Kernel::statusFromErrno(errno));
        information = createDisposition == FILE_SUPERSEDE ? FILE_SUPERSEDED : FILE_OVERWRITTEN;
    }
    *fileHandle = Kernel::insertHandle(std::move(file));
    ioStatusBlock->Status = STATUS_SUCCESS;
    ioStatusBlock->Information = information;
    return STATUS_SUCCESS;
}

namespace {

// The offset to use for a transfer, or -1 for "at the file position".
int64_t offsetOf(const LARGE_INTEGER* byteOffset) {
    if (byteOffset == nullptr || byteOffset->QuadPart == FILE_USE_FILE_POINTER_POSITION)
        return -1;
    return byteOffset->QuadPart;
}

} // namespace

namespace {

// What reads and writes share: the checks, then the whole length moved at the offset (or at
// the file position, held until it moved), interrupted calls retried. A read that meets the end
// of the file says so; a write that cannot go on says the disk is full and how much it wrote.
NTSTATUS transfer(HANDLE fileHandle, IO_STATUS_BLOCK* ioStatusBlock, char* buffer, ULONG length,
                  LARGE_INTEGER* byteOffset, bool write) {
    auto file = Kernel::lookupHandleAs<Kernel::FileObjectHandle>(fileHandle);
    if (!file)
        return STATUS_INVALID_HANDLE;
    if (ioStatusBlock == nullptr || (buffer == nullptr && length != 0))
        return STATUS_INVALID_PARAMETER;
    ioStatusBlock->Information = 0;
    if (!(write ? file->m_write : file->m_read))
        return ioStatusBlock->Status = STATUS_ACCESS_DENIED;
    int64_t offset = offsetOf(byteOffset);
    // A transfer a direct one would refuse goes the direct way and is refused there as before
    // (or taken, where the file system takes any).
    const bool aligned = offset >= 0 && uint64_t(offset) % Kernel::DirectAlignment == 0 &&
                         length % Kernel::DirectAlignment == 0 &&
                         reinterpret_cast<uintptr_t>(buffer) % Kernel::DirectAlignment == 0;
    const int fd = aligned ? file->fdFor(length) : file->m_fd;
    std::unique_lock<std::mutex> position;
    if (offset < 0) {
        position = std::unique_lock(file->m_positionLock);
        offset = file->m_position;
    }
    size_t done = 0;
    while (done < length) {
        const int64_t at = offset + static_cast<int64_t>(done);
        const ssize_t n = write ? ::pwrite(fd, buffer + done, length - done, at)
                                : ::pread(fd, buffer + done, length - done, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            if (write)
                ioStatusBlock->Information = done;
            return ioStatusBlock->Status = Kernel::statusFromErrno(error);
        }
        if (n == 0) {
            if (!write)
                break;
            ioStatusBlock->Information = done;
            return ioStatusBlock->Status = STATUS_DISK_FULL;
        }
        done += static_cast<size_t>(n);
    }
    if (position.owns_lock())
        file->m_position = offset + static_cast<int64_t>(done);
    ioStatusBlock->Information = done;
    return ioStatusBlock->Status = done < length ? STATUS_END_OF_FILE : STATUS_SUCCESS;
}

} // namespace

NTSTATUS ZwReadFile(HANDLE fileHandle, HANDLE, PIO_APC_ROUTINE, void*,
                    IO_STATUS_BLOCK* ioStatusBlock, void* buffer, ULONG length,
                    LARGE_INTEGER* byteOffset, ULONG*) {
    return transfer(fileHandle, ioStatusBlock, static_cast<char*>(buffer), length, byteOffset,
                    false);
}

NTSTATUS ZwWriteFile(HANDLE fileHandle, HANDLE, PIO_APC_ROUTINE, void*,
                     IO_STATUS_BLOCK* ioStatusBlock, const void* buffer, ULONG length,
                     LARGE_INTEGER* byteOffset, ULONG*) {
    // Only read from: pwrite takes the same bytes.
    return transfer(fileHandle, ioStatusBlock, static_cast<char*>(const_cast<void*>(buffer)),
                    length, byteOffset, true);
}

NTSTATUS ZwFlushBuffersFile(HANDLE fileHandle, IO_STATUS_BLOCK* ioStatusBlock) {
    auto file = Kernel::lookupHandleAs<Kernel::FileObjectHandle>(fileHandle);
    if (!file)
        return STATUS_INVALID_HANDLE;
    const NTSTATUS status =
        ::fdatasync(file->m_fd) == 0 ? STATUS_SUCCESS : Kernel::statusFromErrno(errno);
    if (ioStatusBlock != nullptr) {
        ioStatusBlock->Status = status;
        ioStatusBlock->Information = 0;
    }
    return status;
}
