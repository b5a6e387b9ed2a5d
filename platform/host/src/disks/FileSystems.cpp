#include "disks/FileSystems.h"

#include "Log.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace Host::Disks {

namespace {

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::string trimmed(const uint8_t* p, size_t n) {
    std::string s(reinterpret_cast<const char*>(p), n);
    s = s.substr(0, s.find('\0'));
    while (!s.empty() && s.back() == ' ') {
        s.pop_back();
    }
    return s;
}

} // namespace

FsInfo probeFileSystem(const uint8_t* head, size_t size) {
    FsInfo info;
    if (size < 4096) {
        return info;
    }
    if (head[1080] == 0x53 && head[1081] == 0xEF) { // ext2/3/4 superblock magic
        info.kind = FsKind::Ext4;
        info.label = trimmed(head + 1024 + 120, 16);
        info.serial = le32(head + 1024 + 104);
        return info;
    }
    if (head[510] != 0x55 || head[511] != 0xAA) {
        return info;
    }
    if (std::memcmp(head + 3, "NTFS    ", 8) == 0) {
        info.kind = FsKind::Ntfs;
        info.serial = le32(head + 72);
        return info; // its label lives in the MFT: ntfsLabel()
    }
    if (std::memcmp(head + 82, "FAT32   ", 8) == 0) {
        info.kind = FsKind::Fat32;
        info.serial = le32(head + 67);
        info.label = trimmed(head + 71, 11);
    } else if (std::memcmp(head + 54, "FAT12   ", 8) == 0 ||
               std::memcmp(head + 54, "FAT16   ", 8) == 0) {
        info.kind = head[58] == '2' ? FsKind::Fat12 : FsKind::Fat16;
        info.serial = le32(head + 39);
        info.label = trimmed(head + 43, 11);
    }
    if (info.label == "NO NAME") {
        info.label.clear();
    }
    return info;
}

const char* fsName(FsKind kind) {
    switch (kind) {
    case FsKind::Fat12:
    case FsKind::Fat16:
        return "FAT";
    case FsKind::Fat32:
        return "FAT32";
    case FsKind::Ntfs:
        return "NTFS";
    case FsKind::Ext4:
        return "EXT4";
    default:
        return "";
    }
}

namespace {

pid_t spawn(const std::vector<std::string>& argv, int outputFd) {
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) {
        int null = ::open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(outputFd >= 0 ? outputFd : null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        static const char* const path =
            "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
        char* env[] = {const_cast<char*>(path), const_cast<char*>("LC_ALL=C"), nullptr};
        // The host blocks its stop signals and ignores SIGPIPE; the tools get the defaults.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        std::signal(SIGPIPE, SIG_DFL);
        execvpe(args[0], args.data(), env);
        _exit(127);
    }
    return child;
}

} // namespace

pid_t startProgram(const std::vector<std::string>& argv) {
    return spawn(argv, -1);
}

int runProgram(const std::vector<std::string>& argv, std::string* output) {
    int pipeFds[2] = {-1, -1};
    if (output && pipe2(pipeFds, O_CLOEXEC) != 0) {
        return -1;
    }
    pid_t child = spawn(argv, output ? pipeFds[1] : -1);
    if (child < 0) {
        return -1;
    }
    if (output) {
        ::close(pipeFds[1]);
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(pipeFds[0], buffer, sizeof(buffer))) > 0) {
            output->append(buffer, static_cast<size_t>(n));
        }
        ::close(pipeFds[0]);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool kernelHasFileSystem(const char* type) {
    std::ifstream in("/proc/filesystems");
    std::string line;
    while (std::getline(in, line)) {
        size_t tab = line.find('\t');
        if (tab != std::string::npos && line.substr(tab + 1) == type) {
            return true;
        }
    }
    return false;
}

namespace {

constexpr unsigned long ReadAheadSectors = (4u << 20) / 512;

// A loop device over the image that goes away with its last user (autoclear): `loopFd` keeps
// it until the file system holds it.
bool attachLoop(const std::string& image, bool readOnly, std::string& device, int& loopFd,
                std::string& error) {
    int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) {
        error = std::string("loop-control: ") + std::strerror(errno);
        return false;
    }
    int mode = readOnly ? O_RDONLY : O_RDWR;
    int backing = ::open(image.c_str(), mode | O_CLOEXEC);
    if (backing < 0) {
        ::close(control);
        error = image + ": " + std::strerror(errno);
        return false;
    }
    bool ok = false;
    for (int attempt = 0; attempt < 8 && !ok; ++attempt) {
        int number = ::ioctl(control, LOOP_CTL_GET_FREE);
        if (number < 0) {
            error = std::string("no free loop device: ") + std::strerror(errno);
            break;
        }
        device = "/dev/loop" + std::to_string(number);
        int loop = ::open(device.c_str(), mode | O_CLOEXEC);
        if (loop < 0) {
            continue;
        }
        loop_config config{};
        config.fd = static_cast<uint32_t>(backing);
        config.block_size = 0;
        uint32_t flags = LO_FLAGS_AUTOCLEAR | (readOnly ? uint32_t(LO_FLAGS_READ_ONLY) : 0u);
        config.info.lo_flags = flags | LO_FLAGS_DIRECT_IO;
        std::strncpy(reinterpret_cast<char*>(config.info.lo_file_name), image.c_str(),
                     LO_NAME_SIZE - 1);
        if (::ioctl(loop, LOOP_CONFIGURE, &config) == 0) {
            ok = true;
        } else if (errno == EINVAL) {
            // Direct I/O refused by the backing file: buffered.
            config.info.lo_flags = flags;
            ok = ::ioctl(loop, LOOP_CONFIGURE, &config) == 0;
        }
        if (ok) {
            // Reading ahead in large windows keeps several large requests on their way to
            // the volume, which gathers them (the default 128 KiB leaves it one at a time).
            ::ioctl(loop, BLKRASET, ReadAheadSectors);
        }
        if (!ok) {
            error = device + ": " + std::strerror(errno);
            ::close(loop);
        } else {
            loopFd = loop;
        }
    }
    ::close(backing);
    ::close(control);
    return ok;
}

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

} // namespace

bool mountFileSystem(FsKind kind, const std::string& image, const std::string& path, uid_t uid,
                     gid_t gid, bool readOnly, FsMount& out, std::string& error) {
    ::mkdir(path.c_str(), 0755);
    std::string owner = "uid=" + std::to_string(uid) + ",gid=" + std::to_string(gid);
    out = FsMount{path, {}, -1, false, readOnly};
    if (const char* type = kernelType(kind)) {
        std::string device;
        int loopFd = -1;
        if (!attachLoop(image, readOnly, device, loopFd, error)) {
            return false;
        }
        std::string options = kind == FsKind::Ext4 ? "" : owner + ",umask=022";
        unsigned long flags =
            MS_NOSUID | MS_NODEV | (readOnly ? static_cast<unsigned long>(MS_RDONLY) : 0ul);
        int result = ::mount(device.c_str(), path.c_str(), type, flags, options.c_str());
        if (result != 0 && readOnly && kind == FsKind::Ext4) {
            // A journal left to replay needs a write: read what was committed without it.
            result = ::mount(device.c_str(), path.c_str(), type, flags, "noload");
        }
        if (result != 0) {
            error = std::string("mount ") + type + ": " + std::strerror(errno);
            ::close(loopFd); // autoclear detaches it
            return false;
        }
        ::close(loopFd);
        if (kind == FsKind::Ext4 && uid != 0 && !readOnly) {
            struct stat root;
            // A fresh file system's root belongs to its user; one that is root's stays so.
            if (::stat(path.c_str(), &root) == 0 && root.st_uid == 0) {
                ::chown(path.c_str(), uid, gid);
            }
        }
        out.loopDevice = device;
        out.mounted = true;
        return true;
    }
    // In the foreground, so that an unmount can wait for the tool's last write.
    std::vector<std::string> argv;
    std::string access = readOnly ? "ro," : "";
    if (kind == FsKind::Ntfs) {
        argv = {"ntfs-3g", "-o", access + owner + ",umask=022,allow_other,big_writes,no_detach",
                image, path};
    } else {
        // fusefat writes only when asked to ("rw+").
        argv = {"fusefat",
                "-f",
                "-o",
                (readOnly ? "ro" : "rw+") + std::string(",allow_other,") + owner + ",umask=022",
                image,
                path};
    }
    pid_t helper = startProgram(argv);
    for (int i = 0; helper > 0 && i < 250 && !isMountPoint(path); ++i) {
        if (waitpid(helper, nullptr, WNOHANG) == helper) {
            helper = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (helper <= 0 || !isMountPoint(path)) {
        if (helper > 0) {
            kill(helper, SIGTERM);
            waitpid(helper, nullptr, 0);
        }
        error = argv[0] + " did not mount";
        return false;
    }
    out.helper = helper;
    out.mounted = true;
    return true;
}

namespace {

// FS_IOC_SHUTDOWN (ext4, xfs): stops a file system; with flag 0 after a full sync of it.
constexpr unsigned long FsIocShutdown = _IOR('X', 125, uint32_t);
constexpr uint32_t ShutdownAfterSync = 0;

// Waits for a FUSE tool's exit: it writes back what it holds in its own cache on its way out.
// One that hangs is killed in the end rather than keeping the volume forever.
void waitForTool(pid_t helper) {
    for (int i = 0; i < 3000; ++i) {
        pid_t done = waitpid(helper, nullptr, WNOHANG);
        if (done == helper || (done < 0 && errno != EINTR)) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    logLine("%d did not end after its unmount: killed", static_cast<int>(helper));
    kill(helper, SIGKILL);
    while (waitpid(helper, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Files are open on the mount. It goes at once; what they wrote so far reaches the volume first,
// and the file system stops serving them, so that nothing reaches the volume after the
// dismount (another container may be on it by then).
bool detachBusy(FsMount& mount) {
    int fd = ::open(mount.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 && !mount.loopDevice.empty() &&
        ::ioctl(fd, FsIocShutdown, &ShutdownAfterSync) != 0) {
        logLine("%s: no shutdown (%s), detached only", mount.path.c_str(), std::strerror(errno));
    }
    bool detached = ::umount2(mount.path.c_str(), MNT_DETACH) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    // A FUSE tool ends its session on SIGTERM and writes back on its way out; the files still
    // open on it fail from then on.
    if (detached && mount.helper > 0) {
        kill(mount.helper, SIGTERM);
    }
    return detached;
}

} // namespace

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
    if (mount.helper > 0) {
        waitForTool(mount.helper);
    }
    mount.helper = -1;
    mount.loopDevice.clear(); // autoclear detaches the loop with its last user
    ::rmdir(mount.path.c_str());
    return true;
}

bool validLabel(FsKind kind, const std::string& label) {
    size_t limit = kind == FsKind::Ntfs ? 128 : kind == FsKind::Ext4 ? 16 : 11;
    if (label.size() > limit) {
        return false;
    }
    for (unsigned char c : label) {
        if (c < 0x20 || c >= 0x7F || std::strchr("\"*/:<>?\\|", c)) {
            return false;
        }
    }
    return label.empty() || label[0] != '-';
}

bool makeFileSystem(const std::string& format, const std::string& image, uint64_t size,
                    const std::string& label, uid_t owner, gid_t group, std::string& error) {
    std::vector<std::string> argv;
    FsKind kind = format == "NTFS"    ? FsKind::Ntfs
                  : format == "EXT4"  ? FsKind::Ext4
                  : format == "FAT32" ? FsKind::Fat32
                                      : FsKind::Fat16;
    if (!validLabel(kind, label)) {
        error = "invalid label";
        return false;
    }
    if (format == "FAT" || format == "FAT32") {
        std::string bits = format == "FAT32" ? "32" : size < (16u << 20) ? "12" : "16";
        argv = {"mkfs.fat", "-F", bits, "-S", "512"};
        if (!label.empty()) {
            argv.insert(argv.end(), {"-n", label});
        }
        argv.push_back(image);
    } else if (format == "NTFS") {
        // Fast: the zero pass before it has cleared the volume.
        argv = {"mkntfs", "-F", "-f", "-q", "-s", "512"};
        if (!label.empty()) {
            argv.insert(argv.end(), {"-L", label});
        }
        argv.push_back(image);
    } else if (format == "EXT4") {
        argv = {"mkfs.ext4", "-F", "-q", "-E",
                "root_owner=" + std::to_string(owner) + ":" + std::to_string(group) +
                    ",lazy_itable_init=0,nodiscard"};
        if (!label.empty()) {
            argv.insert(argv.end(), {"-L", label});
        }
        argv.push_back(image);
    } else {
        error = "unknown file system " + format;
        return false;
    }
    int status = runProgram(argv);
    if (status != 0) {
        error = argv[0] + " exited with " + std::to_string(status);
        return false;
    }
    return true;
}

bool setLabel(FsKind kind, const std::string& image, const std::string& label) {
    if (!validLabel(kind, label)) {
        return false;
    }
    switch (kind) {
    case FsKind::Fat12:
    case FsKind::Fat16:
    case FsKind::Fat32:
        return label.empty() ? runProgram({"fatlabel", "-r", image}) == 0
                             : runProgram({"fatlabel", image, label}) == 0;
    case FsKind::Ntfs:
        return runProgram({"ntfslabel", "-f", image, label}) == 0;
    case FsKind::Ext4:
        return runProgram({"e2label", image, label}) == 0;
    default:
        return false;
    }
}

std::string ntfsLabel(const std::string& image) {
    std::string output;
    if (runProgram({"ntfslabel", "-f", image}, &output) != 0) {
        return {};
    }
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) {
        output.pop_back();
    }
    return output;
}

} // namespace Host::Disks
