/*
 * Overwrites one regular file in place with every wipe pass, reaching it through parent folders
 * opened one name at a time without following links. wipeFile opens the parent with
 * openParentFolder, gives the owner write permission, and opens the file with O_NOFOLLOW. Each
 * pass fills a buffer, writes it block by block through writeAll, and is flushed with fdatasync
 * before the afterPass hook runs. When a builder is given, it is polled for a cancel before each
 * block and its second bar shows the percentage of all passes.
 */
#include "WipeFile.h"

#include "WipePasses.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace PelkTools {

namespace {

// Maps the errno of the file's openat to a reason; ELOOP comes from O_NOFOLLOW meeting a link as
// the last name.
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

// Owns one descriptor and closes it when destroyed, so every early return closes it; copying is
// deleted so it is never closed twice, and a negative value is held without a close.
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
void makeWritable(int folder, const std::string& leaf) {
    // The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits. A failed stat or chmod is ignored here, and the openat below reports the problem.
    struct stat info {};
    if (::fstatat(folder, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode) && !(info.st_mode & S_IWUSR))
        ::fchmodat(folder, leaf.c_str(), (info.st_mode & 07777) | S_IWUSR, AT_SYMLINK_NOFOLLOW);
}

// pwrite may write fewer bytes than asked, so the loop goes on from where it stopped, retrying
// after EINTR; writing at an explicit position leaves the descriptor's offset alone.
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

int openParentFolder(const std::string& path, std::string& leaf, std::string& reason) {
    std::vector<std::string> names;
    // Splits on '/', skipping empty names from repeated or trailing slashes and "." names:
    // "/a//b/./c" gives a, b, c. The bound includes path.size() so the last name is read; an empty
    // path yields no names.
    for (size_t at = 0; at <= path.size();) {
        size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        if (end > at && path.compare(at, end - at, ".") != 0)
            names.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    // "/", "" or a path ending in ".." leaves no last name to open as a file.
    if (names.empty() || names.back() == "..") {
        reason = "names no file";
        return -1;
    }
    leaf = names.back();
    names.pop_back();
    // O_PATH descriptors serve only for lookups, which is all each folder on the way is used for.
    int folder = ::open(!path.empty() && path[0] == '/' ? "/" : ".",
                        O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (const std::string& name : names) {
        if (folder < 0)
            break;
        const int next =
            ::openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // errno is saved before close can change it.
        const int code = errno;
        ::close(folder);
        folder = next;
        if (folder < 0) {
            // O_DIRECTORY with O_NOFOLLOW on a link says "not a folder": name it.
            reason = code == ENOTDIR || code == ELOOP
                         ? "'" + name + "' on the way is a symbolic link or no folder: not followed"
                         : std::strerror(code);
            return -1;
        }
    }
    // Reached with a negative folder only when the first open of "/" or "." failed, since the loop
    // then breaks before any other call, so errno is still that open's.
    if (folder < 0)
        reason = std::strerror(errno);
    return folder;
}

// A 3000-byte file gets a 3000-byte buffer; a 5 MiB file gets one WipeBlockBytes block and is
// written in five pieces.
size_t wipeBufferBytes(uint64_t fileSize) {
    return static_cast<size_t>(std::min<uint64_t>(fileSize, WipeBlockBytes));
}

eWipeFile wipeFile(const std::string& path, PelkUtilities::IBuilder* builder, std::string& reason,
                   const tWipeHooks& hooks) {
    std::string leaf;
    const CFileDescriptor folder(openParentFolder(path, leaf, reason));
    if (folder.get() < 0)
        return eWipeFile::Failed;
    makeWritable(folder.get(), leaf);
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer and O_NOCTTY keeps a terminal
    // from becoming the controlling one; the fstat below then refuses both as not regular.
    CFileDescriptor file(::openat(folder.get(), leaf.c_str(),
                                  O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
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
    // An empty file has nothing to overwrite; returning here also keeps total nonzero for the
    // percentage below.
    if (size == 0)
        return eWipeFile::Wiped;

    // A small file needs only its own size of each pattern, not a whole block.
    const size_t block = wipeBufferBytes(size);
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[block]);
    // Bytes written over all passes. For a 2 MiB file with 1 MiB blocks, pass 1's second block
    // gives done = 1 MiB + 1 MiB + 1 * 2 MiB = 4 MiB of a 70 MiB total, so the bar shows 5.
    const uint64_t total = size * WipePassCount;
    for (int pass = 0; pass < WipePassCount; ++pass) {
        // Every block of a pattern pass is identical, so its buffer is filled once; a random pass
        // refills just the block's length each time.
        if (!isRandomPass(pass))
            fillPass(pass, buffer.get(), block);
        for (uint64_t position = 0; position < size; position += block) {
            const size_t length = static_cast<size_t>(std::min<uint64_t>(block, size - position));
            if (isRandomPass(pass))
                fillPass(pass, buffer.get(), length);
            // The cancel is checked before each write, so a cancelled file keeps the passes
            // finished so far and is not deleted by the caller.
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
        // Without this flush the next pass could replace the data in the cache and only the last
        // pass would reach the disk.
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
