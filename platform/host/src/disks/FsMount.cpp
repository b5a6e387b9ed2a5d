#include "disks/FsMount.h"

#include "Log.h"
#include "disks/LoopDevice.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Host::Disks {

namespace {

// FS_IOC_SHUTDOWN (ext4, xfs): stops a file system; with flag 0 after a full sync of it.
constexpr unsigned long FsIocShutdown = _IOR('X', 125, uint32_t);
constexpr uint32_t ShutdownAfterSync = 0;
constexpr int ToolStartMs = 10000;

bool isMountPoint(const std::string& path) {
    struct stat self, parent;
    if (::stat(path.c_str(), &self) != 0 || ::stat((path + "/..").c_str(), &parent) != 0) {
        return false;
    }
    return self.st_dev != parent.st_dev;
}

const char* kernelType(FsKind kind) {
    switch (kind) {
    case FsKind::Ext4:
        return "ext4";
    case FsKind::Ntfs:
        return kernelHasFileSystem("ntfs3") ? "ntfs3" : nullptr;
    case FsKind::Fat12:
    case FsKind::Fat16:
    case FsKind::Fat32:
        return kernelHasFileSystem("vfat") ? "vfat" : nullptr;
    default:
        return nullptr;
    }
}

// fusefat's fixes (fatfix/FusefatFixes.cpp), beside the host's program; empty when missing or
// when someone other than the host's own account could have changed them: they are loaded
// into a tool that runs as root.
std::string fusefatFixes() {
    char self[4096];
    ssize_t length = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0) {
        return {};
    }
    std::string path(self, static_cast<size_t>(length));
    path = path.substr(0, path.rfind('/') + 1) + "fusefat-fixes.so";
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode) ||
        file.st_uid != ::geteuid() || (file.st_mode & (S_IWGRP | S_IWOTH))) {
        return {};
    }
    return path;
}

std::string ownership(const MountRequest& request) {
    return "uid=" + std::to_string(request.uid) + ",gid=" + std::to_string(request.gid) +
           ",umask=077";
}

bool mountWithKernel(const MountRequest& request, const char* type, FsMount& out,
                     std::string& error) {
    LoopDevice loop;
    if (!loop.attach(request.image, request.readOnly, error)) {
        return false;
    }
    std::string options = request.kind == FsKind::Ext4 ? "" : ownership(request);
    unsigned long flags =
        MS_NOSUID | MS_NODEV | (request.readOnly ? static_cast<unsigned long>(MS_RDONLY) : 0ul);
    int result = ::mount(loop.path().c_str(), request.path.c_str(), type, flags, options.c_str());
    if (result != 0 && request.readOnly && request.kind == FsKind::Ext4) {
        // A journal left to replay needs a write: read what was committed without it.
        result = ::mount(loop.path().c_str(), request.path.c_str(), type, flags, "noload");
    }
    if (result != 0) {
        error = std::string("mount ") + type + ": " + std::strerror(errno);
        return false;
    }
    if (request.kind == FsKind::Ext4 && request.uid != 0 && !request.readOnly) {
        struct stat root;
        // A fresh file system's root belongs to its user; one that is someone else's stays so.
        if (::stat(request.path.c_str(), &root) == 0 && root.st_uid == 0) {
            ::chown(request.path.c_str(), request.uid, request.gid);
        }
    }
    out.loopDevice = loop.path();
    return true;
}

bool mountWithTool(const MountRequest& request, FsMount& out, std::string& error) {
    std::vector<std::string> argv, environment;
    LoopDevice loop;
    bool readOnly = request.readOnly;
    // Permission checks by the kernel against the owner and the private mode.
    std::string common = "allow_other,default_permissions," + ownership(request);
    if (request.kind == FsKind::Ntfs) {
        if (!loop.attach(request.image, request.readOnly, error)) {
            return false;
        }
        argv = {"ntfs-3g", "-o", (request.readOnly ? "ro," : "") + common + ",big_writes,no_detach",
                loop.path(), request.path};
    } else {
        // fusefat writes only when asked to ("rw+"), and truncates soundly only with its fixes,
        // which need it single-threaded (-s). Without them a write over a longer file would
        // leave its old tail, or end in a broken file: such a disk is read-only.
        std::string fixes = request.readOnly ? std::string() : fusefatFixes();
        bool writable = !request.readOnly && !fixes.empty();
        readOnly = !writable;
        if (!request.readOnly && !writable) {
            logLine("%s: fusefat-fixes.so is missing beside the host: the FAT disk is mounted "
                    "read-only, since fusefat alone corrupts files it truncates",
                    request.path.c_str());
        }
        argv = {"fusefat",     "-f", "-s", "-o", (writable ? "rw+," : "ro,") + common,
                request.image, request.path};
        if (writable) {
            environment = {"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
                           "LC_ALL=C", "LD_PRELOAD=" + fixes};
        }
    }
    auto helper = std::make_unique<RunningProgram>();
    if (!helper->start(argv, environment)) {
        error = argv[0] + ": cannot start it";
        return false;
    }
    for (int waited = 0; !isMountPoint(request.path); waited += 20) {
        if (helper->exited() || waited >= ToolStartMs) {
            helper->stop(SIGTERM);
            std::string words = helper->lastWords();
            error = argv[0] + " did not mount" + (words.empty() ? "" : ": " + words);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    out.loopDevice = loop.path();
    out.helper = std::move(helper);
    out.readOnly = readOnly;
    return true;
}

// Waits for a FUSE tool's exit: it writes back what it holds in its own cache on its way out.
// One that hangs is killed in the end rather than keeping the volume forever.
void waitForTool(RunningProgram& helper) {
    if (!helper.waitFor(30000)) {
        logLine("%d did not end after its unmount: killed", static_cast<int>(helper.pid()));
        helper.stop(SIGKILL);
    }
}

// Files are open on the mount. It goes at once; what they wrote so far reaches the volume first,
// and the file system stops serving them, so that nothing reaches the volume after the
// dismount (another container may be on it by then).
bool detachBusy(FsMount& mount) {
    int fd = ::open(mount.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 && !mount.helper && ::ioctl(fd, FsIocShutdown, &ShutdownAfterSync) != 0) {
        logLine("%s: no shutdown (%s), detached only", mount.path.c_str(), std::strerror(errno));
    }
    bool detached = ::umount2(mount.path.c_str(), MNT_DETACH) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    // A FUSE tool ends its session on SIGTERM and writes back on its way out; the files still
    // open on it fail from then on.
    if (detached && mount.helper && mount.helper->running()) {
        ::kill(mount.helper->pid(), SIGTERM);
    }
    return detached;
}

// Mount points in /proc/self/mountinfo, with the octal escapes undone.
std::vector<std::string> mountPoints() {
    std::vector<std::string> points;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        size_t a = line.find(' ');
        a = a == std::string::npos ? a : line.find(' ', a + 1);
        a = a == std::string::npos ? a : line.find(' ', a + 1);
        a = a == std::string::npos ? a : line.find(' ', a + 1);
        if (a == std::string::npos) {
            continue;
        }
        size_t b = line.find(' ', a + 1);
        std::string raw = line.substr(a + 1, b - a - 1), point;
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\\' && i + 3 < raw.size()) {
                point.push_back(static_cast<char>(std::stoi(raw.substr(i + 1, 3), nullptr, 8)));
                i += 3;
            } else {
                point.push_back(raw[i]);
            }
        }
        points.push_back(point);
    }
    return points;
}

} // namespace

bool mountFileSystem(const MountRequest& request, FsMount& out, std::string& error) {
    ::mkdir(request.path.c_str(), 0755);
    struct stat folder {};
    if (::lstat(request.path.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        error = request.path + " is not a folder a disk can be mounted at";
        return false;
    }
    out = FsMount{};
    out.path = request.path;
    out.readOnly = request.readOnly;
    bool mounted = false;
    if (const char* type = kernelType(request.kind)) {
        mounted = mountWithKernel(request, type, out, error);
    } else {
        mounted = mountWithTool(request, out, error);
    }
    if (!mounted) {
        ::rmdir(request.path.c_str());
        return false;
    }
    out.mounted = true;
    return true;
}

bool unmountFileSystem(FsMount& mount, bool force) {
    if (!mount.mounted) {
        return true;
    }
    int fd = ::open(mount.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd); // it would hold the mount busy itself
    }
    if (::umount2(mount.path.c_str(), 0) != 0) {
        if (errno == EINVAL && !isMountPoint(mount.path)) {
            // gone already
        } else if (!force) {
            return false;
        } else if (!detachBusy(mount)) {
            return false;
        }
    }
    mount.mounted = false;
    // The kernel ends a FUSE tool's connection with its mount; the tool then writes back what
    // it cached and exits: its last write reaches the volume before the unmount completes.
    if (mount.helper) {
        waitForTool(*mount.helper);
        mount.helper.reset();
    }
    mount.loopDevice.clear(); // autoclear detaches the loop with its last user
    ::rmdir(mount.path.c_str());
    return true;
}

void detachStaleMounts(const std::string& directory, bool itself) {
    std::vector<std::string> points = mountPoints();
    // Deepest first: a mount inside another goes before it.
    for (auto it = points.rbegin(); it != points.rend(); ++it) {
        const std::string& point = *it;
        bool inside = point.size() > directory.size() + 1 &&
                      point.compare(0, directory.size() + 1, directory + "/") == 0 &&
                      point.find('/', directory.size() + 1) == std::string::npos;
        if ((itself && point == directory) || inside) {
            if (::umount2(point.c_str(), MNT_DETACH) == 0) {
                logLine("%s: left mounted by an earlier host, detached", point.c_str());
            }
            if (inside) {
                ::rmdir(point.c_str());
            }
        }
    }
}

} // namespace Host::Disks
