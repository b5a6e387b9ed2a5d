#include "ContainerLock.h"

#include "MountedContainers.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace PelkContainers {

tLockResult CContainerLock::acquire(const std::string& path) {
    m_file.close();
    FileHandle file(openContainerFile(path, O_RDWR));
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0)
        return tLockResult::CannotOpen;
    while (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        // A file system without locks: the system's list of mounted files still answers.
        if (errno == EOPNOTSUPP || errno == ENOSYS || errno == ENOLCK)
            break;
        return errno == EWOULDBLOCK ? tLockResult::InUse : tLockResult::CannotOpen;
    }
    // A system without the shared locks of mounts (an older one still running) is asked too.
    if (fileIsMounted({static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)}))
        return tLockResult::InUse;
    m_file = std::move(file);
    return tLockResult::Held;
}

std::string CContainerLock::lockedPath() const {
    return "/proc/self/fd/" + std::to_string(m_file.get());
}

} // namespace PelkContainers
