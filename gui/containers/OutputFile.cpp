/*
 * Writes output either straight into a stream or into a hidden temporary file beside a regular
 * destination, choosing by the destination's kind. create picks the mode and opens the descriptor.
 * write loops until every byte is taken. commit closes the descriptor and, for files, carries over
 * owner and permissions, flushes, and renames into place. abandon closes and deletes whatever
 * temporary file remains. The object holds one descriptor and one temporary name at a time, and a
 * new create first abandons the previous ones.
 */
#include "OutputFile.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace PelkContainers {

namespace {

constexpr char TemporarySuffix[] = ".quorlin-XXXXXX";

std::string errorText(int code) {
    return std::strerror(code);
}

std::string folderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

void syncFolderOf(const std::string& path) {
    // Syncing the folder makes the rename itself durable; a failure to open or sync the folder is
    // ignored.
    const int fd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool isStream(mode_t mode) {
    return S_ISCHR(mode) || S_ISFIFO(mode);
}

// Only the permission bits: a set-user-id bit does not pass to new content.
void keepOwnerAndMode(int fd, const struct stat& old) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0)
        (void)!::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    ::fchmod(fd, old.st_mode & 0777);
}

bool renameNoReplace(const char* from, const char* to) {
    // RENAME_NOREPLACE fails with EEXIST when the destination exists, instead of replacing it.
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return true;
    // File systems without the flag: the check before is all there is.
    if (errno == EINVAL || errno == ENOSYS)
        return ::rename(from, to) == 0;
    return false;
}

} // namespace

eDestinationKind destinationKind(const std::string& destination) {
    if (destination == StandardOutputName)
        return eDestinationKind::Stream;
    struct stat info {};
    if (::lstat(destination.c_str(), &info) != 0)
        return eDestinationKind::Missing;
    if (S_ISLNK(info.st_mode)) {
        struct stat target {};
        // A dangling link or a link to a regular file is itself replaced; a link to anything else
        // is judged by its target, so a link to a named pipe is a Stream.
        if (::stat(destination.c_str(), &target) != 0 || S_ISREG(target.st_mode))
            return eDestinationKind::Link;
        info = target;
    }
    if (S_ISREG(info.st_mode))
        return eDestinationKind::Regular;
    if (isStream(info.st_mode))
        return eDestinationKind::Stream;
    if (S_ISDIR(info.st_mode))
        return eDestinationKind::Folder;
    return eDestinationKind::Other;
}

std::string destinationProblem(eDestinationKind kind) {
    switch (kind) {
    case eDestinationKind::Folder:
        return "is a folder";
    case eDestinationKind::Other:
        return "is neither a file, a character device nor a named pipe";
    default:
        return {};
    }
}

std::string temporaryNamePattern(const std::string& fileName) {
    // Room for the dot and the suffix within the longest file name; a cut never splits a
    // UTF-8 character.
    const size_t room = NAME_MAX - 1 - (sizeof TemporarySuffix - 1);
    size_t keep = std::min(fileName.size(), room);
    // Steps back while the first dropped byte is a UTF-8 continuation byte (10xxxxxx), so a
    // character that would be cut in half is dropped whole.
    while (keep > 0 && keep < fileName.size() &&
           (static_cast<uint8_t>(fileName[keep]) & 0xC0) == 0x80)
        --keep;
    return "." + fileName.substr(0, keep) + TemporarySuffix;
}

COutputFile::~COutputFile() {
    abandon();
}

bool COutputFile::create(const std::string& destination, std::string& error) {
    abandon();
    m_streaming = false;
    const eDestinationKind kind = destinationKind(destination);
    if (const std::string problem = destinationProblem(kind); !problem.empty()) {
        error = "'" + destination + "' " + problem;
        return false;
    }
    if (kind == eDestinationKind::Stream) {
        m_fd = destination == StandardOutputName
                   ? ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0)
                   : ::open(destination.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (m_fd < 0) {
            error = errorText(errno);
            return false;
        }
        struct stat info {};
        // Replaced by a file since it was looked at: not written into without truncating.
        if (destination != StandardOutputName &&
            (::fstat(m_fd, &info) != 0 || !isStream(info.st_mode))) {
            ::close(m_fd);
            m_fd = -1;
            error = "'" + destination + "' changed while it was opened";
            return false;
        }
        m_streaming = true;
        m_destination = destination;
        return true;
    }
    const std::filesystem::path target(destination);
    // A path ending in a slash, such as 'out/', has an empty file name.
    if (target.filename().empty()) {
        error = "'" + destination + "' names no file";
        return false;
    }
    const std::string pattern =
        (target.parent_path() / temporaryNamePattern(target.filename().string())).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // Made 0600 and stays so until the content is complete.
    m_fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (m_fd < 0) {
        error = errorText(errno);
        return false;
    }
    m_destination = destination;
    m_temporary = name.data();
    return true;
}

bool COutputFile::write(const void* data, size_t length, std::string& error) {
    const auto* at = static_cast<const uint8_t*>(data);
    while (length > 0) {
        // A partial write is continued from where it stopped; a zero length writes nothing.
        const ssize_t done = ::write(m_fd, at, length);
        if (done < 0) {
            if (errno == EINTR)
                continue;
            error = errorText(errno);
            return false;
        }
        at += done;
        length -= static_cast<size_t>(done);
    }
    return true;
}

bool COutputFile::commit(std::string& error) {
    if (m_streaming) {
        const int fd = m_fd;
        m_fd = -1;
        m_streaming = false;
        // EINTR from close is not treated as a failure.
        if (::close(fd) != 0 && errno != EINTR) {
            error = errorText(errno);
            return false;
        }
        return true;
    }
    struct stat existing {};
    // Checked again at commit, because the destination may have changed since create.
    const bool replacing = ::lstat(m_destination.c_str(), &existing) == 0;
    if (replacing && !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode)) {
        error = "'" + m_destination + "' is no longer a file; nothing was replaced";
        abandon();
        return false;
    }
    // Only a replaced regular file passes on its owner and mode; a replaced link and a new file
    // keep the 0600 they were made with.
    if (replacing && S_ISREG(existing.st_mode))
        keepOwnerAndMode(m_fd, existing);
    if (replacing && ::fdatasync(m_fd) != 0) {
        error = errorText(errno);
        return false;
    }
    if (::close(m_fd) != 0) {
        m_fd = -1;
        error = errorText(errno);
        return false;
    }
    m_fd = -1;
    // The rename refuses to overwrite only when nothing existed before, so a file created in the
    // meantime is reported instead of lost.
    const bool renamed = replacing ? ::rename(m_temporary.c_str(), m_destination.c_str()) == 0
                                   : renameNoReplace(m_temporary.c_str(), m_destination.c_str());
    if (!renamed) {
        error = errno == EEXIST ? "'" + m_destination + "' appeared while it was written"
                                : errorText(errno);
        // The temporary name is still held, so abandon or the destructor deletes it.
        return false;
    }
    m_temporary.clear();
    if (replacing)
        syncFolderOf(m_destination);
    return true;
}

void COutputFile::abandon() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_streaming = false;
    if (!m_temporary.empty())
        ::unlink(m_temporary.c_str());
    m_temporary.clear();
}

} // namespace PelkContainers
