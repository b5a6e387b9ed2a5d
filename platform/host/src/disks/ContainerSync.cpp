#include "disks/ContainerSync.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Host::Disks {

int syncContainers() {
    std::vector<int> fds;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) {
        ::sync(); // no way to tell them apart: everything
        return 0;
    }
    int own = ::dirfd(dir);
    while (struct dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        long fd = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || end == entry->d_name || fd == own) {
            continue;
        }
        int flags = ::fcntl(static_cast<int>(fd), F_GETFL);
        struct stat st;
        if (flags >= 0 && (flags & O_DIRECT) && (flags & O_ACCMODE) != O_RDONLY &&
            ::fstat(static_cast<int>(fd), &st) == 0 && S_ISREG(st.st_mode)) {
            fds.push_back(static_cast<int>(fd));
        }
    }
    ::closedir(dir);
    int result = 0;
    for (int fd : fds) {
        // A descriptor closed meanwhile fails with EBADF: nothing of it is left to sync.
        if (::fdatasync(fd) != 0 && errno != EBADF && result == 0) {
            result = -errno;
        }
    }
    return result;
}

} // namespace Host::Disks
