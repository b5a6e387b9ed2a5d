// FUSE_USE_VERSION is Debian bookworm's libfuse3 (3.14): the 3.12 interface.
#define FUSE_USE_VERSION 312
#include "disks/DiskExport.h"

#include "Log.h"
#include "disks/ContainerSync.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Host::Disks {

namespace {

constexpr uint32_t MaxRequest = DiskExport::MaxRequest;

VolumeTable& table() {
    return static_cast<DiskExport*>(fuse_get_context()->private_data)->volumes();
}

// "/PelkDriveVolume0" -> "PelkDriveVolume0"; empty for the root or a deeper path.
std::string nameOf(const char* path) {
    if (path[0] != '/' || std::strchr(path + 1, '/')) {
        return {};
    }
    return path + 1;
}

void* onInit(fuse_conn_info* conn, fuse_config* config) {
    // Write-through: every write reaches the volume before it returns, while reads are kept
    // in the page cache and read ahead. A FUSE tool that never syncs its image (fusefat) may
    // then read through the cache, and what it wrote is still on the volume if the host dies.
    // The loop devices write past the page cache (direct I/O) in large requests anyway.
    conn->want &= ~FUSE_CAP_WRITEBACK_CACHE;
    conn->want |= conn->capable & FUSE_CAP_ASYNC_READ;
    // No attribute check before every read: the volume's bytes change only through this file
    // (opens drop the page cache), and a check per read cost the FUSE tools' many small reads a
    // round trip to the driver each, an eighth of their speed.
    conn->want &= ~FUSE_CAP_AUTO_INVAL_DATA;
    conn->max_write = MaxRequest;
    conn->max_readahead = MaxRequest;
    conn->max_background = 64;
    conn->congestion_threshold = 48;
    // Volumes come and go: look them up again on every access.
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    config->use_ino = 0;
    return fuse_get_context()->private_data;
}

int onGetattr(const char* path, struct stat* st, fuse_file_info*) {
    std::memset(st, 0, sizeof(*st));
    if (std::strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    std::string name = nameOf(path);
    auto length = name.empty() ? std::nullopt : table().length(name);
    if (!length) {
        return -ENOENT; // no volume, or one without a store: no file
    }
    st->st_mode = S_IFREG | 0600;
    st->st_nlink = 1;
    st->st_size = static_cast<off_t>(*length);
    st->st_blksize = 4096;
    st->st_blocks = static_cast<blkcnt_t>(*length / 512);
    return 0;
}

int onReaddir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
              fuse_readdir_flags) {
    if (std::strcmp(path, "/") != 0) {
        return -ENOTDIR;
    }
    fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags(0));
    fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags(0));
    for (const std::string& name : table().names()) {
        if (table().length(name)) {
            fill(buffer, name.c_str(), nullptr, 0, fuse_fill_dir_flags(0));
        }
    }
    return 0;
}

int onOpen(const char* path, fuse_file_info* fi) {
    std::string name = nameOf(path);
    if (name.empty() || !table().length(name)) {
        return -ENOENT;
    }
    // A read-only volume would take writes into the page cache and fail them only at writeback.
    if ((fi->flags & O_ACCMODE) != O_RDONLY && !table().writable(name)) {
        return -EROFS;
    }
    // A new open drops what the page cache kept: the volume may hold another container now.
    fi->keep_cache = 0;
    // Cached reads for everyone: writes go through to the volume regardless (no writeback).
    fi->direct_io = 0;
    return 0;
}

int onTruncate(const char* path, off_t size, fuse_file_info*) {
    auto length = table().length(nameOf(path));
    if (!length) {
        return -ENOENT;
    }
    return static_cast<uint64_t>(size) == *length ? 0 : -EPERM; // a disk keeps its size
}

// [offset, offset+size) clipped to the volume; the whole sectors around it.
struct Span {
    uint64_t begin, end, alignedBegin, alignedEnd;
};

Span spanOf(uint64_t offset, size_t size, uint64_t length) {
    Span s{};
    s.begin = std::min<uint64_t>(offset, length);
    s.end = std::min<uint64_t>(offset + size, length);
    s.alignedBegin = s.begin / SectorSize * SectorSize;
    s.alignedEnd = (s.end + SectorSize - 1) / SectorSize * SectorSize;
    return s;
}

int onRead(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info*) {
    std::string name = nameOf(path);
    auto length = table().length(name);
    if (!length) {
        return -ENOMEDIUM;
    }
    Span s = spanOf(static_cast<uint64_t>(offset), size, *length);
    if (s.begin >= s.end) {
        return 0;
    }
    int result;
    if (s.alignedBegin == s.begin && s.alignedEnd == s.end) {
        result = table().read(name, buffer, s.end - s.begin, s.begin);
    } else {
        std::vector<char> whole(s.alignedEnd - s.alignedBegin);
        result = table().read(name, whole.data(), whole.size(), s.alignedBegin);
        if (result == 0) {
            std::memcpy(buffer, whole.data() + (s.begin - s.alignedBegin), s.end - s.begin);
        }
    }
    return result < 0 ? result : static_cast<int>(s.end - s.begin);
}

int onWrite(const char* path, const char* data, size_t size, off_t offset, fuse_file_info*) {
    std::string name = nameOf(path);
    auto length = table().length(name);
    if (!length) {
        return -ENOMEDIUM;
    }
    Span s = spanOf(static_cast<uint64_t>(offset), size, *length);
    if (s.begin >= s.end) {
        return size == 0 ? 0 : -ENOSPC;
    }
    int result;
    if (s.alignedBegin == s.begin && s.alignedEnd == s.end) {
        result = table().write(name, data, s.end - s.begin, s.begin);
    } else {
        // Read-modify-write of the partial sectors at either end.
        std::vector<char> whole(s.alignedEnd - s.alignedBegin);
        result = table().read(name, whole.data(), SectorSize, s.alignedBegin);
        if (result == 0 && whole.size() > SectorSize) {
            result = table().read(name, whole.data() + whole.size() - SectorSize, SectorSize,
                                  s.alignedEnd - SectorSize);
        }
        if (result == 0) {
            std::memcpy(whole.data() + (s.begin - s.alignedBegin), data, s.end - s.begin);
            result = table().write(name, whole.data(), whole.size(), s.alignedBegin);
        }
    }
    return result < 0 ? result : static_cast<int>(s.end - s.begin);
}

int onFsync(const char* path, int, fuse_file_info*) {
    // Every write reached the volume's store before it was answered; the store's file is made
    // durable here, before the flush returns.
    if (!table().length(nameOf(path))) {
        return -ENOMEDIUM;
    }
    return syncContainers();
}

int onUtimens(const char* path, const struct timespec*, fuse_file_info*) {
    // The writeback cache keeps times itself and reports them; a disk has none to keep.
    return table().length(nameOf(path)) ? 0 : -ENOENT;
}

int onFlush(const char*, fuse_file_info*) {
    return 0;
}

int onStatfs(const char*, struct statvfs* st) {
    std::memset(st, 0, sizeof(*st));
    st->f_bsize = 4096;
    st->f_namemax = 255;
    return 0;
}

fuse_operations makeOperations() {
    fuse_operations ops{};
    ops.init = onInit;
    ops.getattr = onGetattr;
    ops.readdir = onReaddir;
    ops.open = onOpen;
    ops.truncate = onTruncate;
    ops.read = onRead;
    ops.write = onWrite;
    ops.fsync = onFsync;
    ops.flush = onFlush;
    ops.utimens = onUtimens;
    ops.statfs = onStatfs;
    return ops;
}

} // namespace

bool DiskExport::start(const std::string& directory, std::string& error) {
    m_directory = directory;
    ::umount2(directory.c_str(), MNT_DETACH); // a dead instance's export
    ::mkdir(directory.c_str(), 0755);
    static const fuse_operations ops = makeOperations();
    std::vector<std::string> argv = {"kernelhost", "-o", "fsname=quorlin,subtype=quorlin-disks",
                                     "-o", "default_permissions,allow_other"};
    if (std::getenv("QUORLIN_FUSE_DEBUG")) {
        argv.push_back("-d");
    }
    std::vector<char*> args;
    for (auto& a : argv) {
        args.push_back(a.data());
    }
    fuse_args fuseArgs = FUSE_ARGS_INIT(static_cast<int>(args.size()), args.data());
    m_fuse = fuse_new(&fuseArgs, &ops, sizeof(ops), this);
    fuse_opt_free_args(&fuseArgs); // fuse_new may have added arguments of its own
    if (!m_fuse) {
        error = "fuse_new failed";
        return false;
    }
    if (fuse_mount(m_fuse, directory.c_str()) != 0) {
        fuse_destroy(m_fuse);
        m_fuse = nullptr;
        error = "cannot mount the disk export at " + directory;
        return false;
    }
    m_loop = std::thread([this] {
        fuse_loop_config* config = fuse_loop_cfg_create();
        fuse_loop_cfg_set_max_threads(config, 16);
        fuse_loop_cfg_set_idle_threads(config, 4);
        fuse_loop_mt(m_fuse, config);
        fuse_loop_cfg_destroy(config);
    });
    logLine("disk export at %s", directory.c_str());
    return true;
}

void DiskExport::stop() {
    if (!m_fuse) {
        return;
    }
    fuse_exit(m_fuse);
    // Detaching the mount ends the connection once nobody uses it: the loop returns.
    ::umount2(m_directory.c_str(), MNT_DETACH);
    if (m_loop.joinable()) {
        m_loop.join();
    }
    fuse_unmount(m_fuse);
    fuse_destroy(m_fuse);
    m_fuse = nullptr;
}

} // namespace Host::Disks
