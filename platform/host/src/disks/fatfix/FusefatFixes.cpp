// Loaded into fusefat (LD_PRELOAD) by the host, it wraps the tool's file operations.
//
// fusefat keeps a copy of a file's directory entry (its first cluster and size) with every open
// handle and writes that copy back after each write. A truncation made meanwhile (the kernel
// opens, then truncates, for O_TRUNC; ftruncate comes as a truncate by path) freed the clusters
// the copy still names: the next write through the handle went to a freed cluster and wrote the
// old size back, leaving the old tail or failing half way. The same held for a write through
// another handle, or a rename. It also refuses to grow a file by truncating, cannot start a
// write at a file's end from a fresh handle, and moves back within a cluster to a wrong place.
//
// So every change to a file made other than through a handle opens that handle afresh, growing
// is done by writing zeros, an append the tool would fail starts one byte early, and a handle
// that has to move back starts again from the file's beginning. Handles otherwise stay, since
// each fresh one walks the cluster chain from its start. The tool runs single-threaded (-s): no
// operation of it runs beside another.
#define FUSE_USE_VERSION 26
#include <fuse.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <vector>

namespace {

fuse_operations g_tool{};

// One open file: the tool's handle and where the tool's own position stands after the last
// transfer (-1: unknown).
struct OpenFile {
    std::string path;
    fuse_file_info tool{};
    off_t position = 0;
    bool valid = false;
};

std::set<OpenFile*> g_open;

void closeTool(OpenFile& file) {
    if (file.valid && g_tool.release) {
        g_tool.release(file.path.c_str(), &file.tool);
    }
    file.valid = false;
}

bool openTool(OpenFile& file) {
    closeTool(file);
    file.tool = fuse_file_info{};
    file.tool.flags = O_RDWR;
    file.valid = g_tool.open(file.path.c_str(), &file.tool) == 0;
    file.position = 0;
    return file.valid;
}

// After `path` changed other than through `except`: its other handles read its entry again.
void refreshOthers(const std::string& path, const OpenFile* except) {
    for (OpenFile* file : g_open) {
        if (file != except && file->path == path) {
            openTool(*file);
        }
    }
}

// The tool moves back within a cluster to the wrong place: going back, the handle starts again
// from the file's beginning.
bool placeFor(OpenFile& file, off_t offset) {
    return (file.position >= 0 && offset >= file.position) || openTool(file);
}

OpenFile& fileOf(fuse_file_info* info) {
    return *reinterpret_cast<OpenFile*>(static_cast<uintptr_t>(info->fh));
}

int sizeOf(const char* path, off_t& size) {
    struct stat st {};
    int result = g_tool.getattr(path, &st);
    if (result == 0) {
        size = st.st_size;
    }
    return result;
}

// The tool's own write, all or nothing. It fails with a bare -1 (EPERM) whatever the cause:
// a full volume is told as such.
int toolWrite(OpenFile& file, const char* data, size_t size, off_t offset) {
    if (!placeFor(file, offset)) {
        return -EIO;
    }
    int result = g_tool.write(file.path.c_str(), data, size, offset, &file.tool);
    if (result >= 0 && static_cast<size_t>(result) == size) {
        file.position = offset + static_cast<off_t>(size);
        return 0;
    }
    file.position = -1;
    struct statvfs st {};
    bool full = g_tool.statfs && g_tool.statfs(file.path.c_str(), &st) == 0 && st.f_blocks > 0 &&
                st.f_bfree == 0;
    return full ? -ENOSPC : -EIO;
}

// Writes `data` at `offset` (at most the file's `length`) through `file`. An append the tool
// would fail starts at the file's last byte, written again.
int writeThrough(OpenFile& file, const char* data, size_t size, off_t offset, off_t length) {
    std::string joined;
    if (offset == length && length > 0 && offset != file.position) {
        char last = 0;
        if (!placeFor(file, length - 1) ||
            g_tool.read(file.path.c_str(), &last, 1, length - 1, &file.tool) != 1) {
            file.position = -1;
            return -EIO;
        }
        file.position = length;
        joined.reserve(size + 1);
        joined.push_back(last);
        joined.append(data, size);
        data = joined.data();
        size = joined.size();
        offset = length - 1;
    }
    return toolWrite(file, data, size, offset);
}

// Grows the file with zeros through a handle of its own; the others read it again after.
int growTo(const char* path, off_t length, off_t size) {
    OpenFile grower;
    grower.path = path;
    if (!openTool(grower)) {
        return -ENOENT;
    }
    const std::vector<char> zeros(64 * 1024, 0);
    int result = 0;
    while (length < size && result == 0) {
        size_t chunk = static_cast<size_t>(std::min<off_t>(size - length, off_t(zeros.size())));
        result = writeThrough(grower, zeros.data(), chunk, length, length);
        length += static_cast<off_t>(chunk);
    }
    closeTool(grower);
    refreshOthers(path, nullptr);
    return result;
}

int onOpen(const char* path, fuse_file_info* info) {
    auto* file = new OpenFile;
    file->path = path;
    if (!openTool(*file)) {
        delete file;
        return -ENOENT;
    }
    g_open.insert(file);
    info->fh = reinterpret_cast<uintptr_t>(file);
    return 0;
}

int onRelease(const char*, fuse_file_info* info) {
    OpenFile* file = &fileOf(info);
    closeTool(*file);
    g_open.erase(file);
    delete file;
    return 0;
}

int onRead(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info* info) {
    OpenFile& file = fileOf(info);
    off_t length = 0;
    if (!file.valid) {
        return -EIO;
    }
    if (int result = sizeOf(path, length)) {
        return result;
    }
    if (offset >= length || size == 0) {
        return 0; // the tool fails a read at the end
    }
    size = static_cast<size_t>(std::min<off_t>(off_t(size), length - offset));
    if (!placeFor(file, offset)) {
        return -EIO;
    }
    int result = g_tool.read(path, buffer, size, offset, &file.tool);
    if (result < 0) {
        file.position = -1;
        return -EIO;
    }
    file.position = offset + result;
    return result;
}

int onWrite(const char* path, const char* data, size_t size, off_t offset, fuse_file_info* info) {
    OpenFile& file = fileOf(info);
    if (!file.valid) {
        return -EIO;
    }
    off_t length = offset; // a write going on where the last one ended needs no look
    if (offset != file.position) {
        if (int result = sizeOf(path, length)) {
            return result;
        }
        if (offset > length) {
            // The tool writes only from within the file: a gap is zeros first.
            if (int result = growTo(path, length, offset)) {
                return result;
            }
            length = offset;
        }
    }
    int result = writeThrough(file, data, size, offset, length);
    refreshOthers(file.path, &file);
    return result < 0 ? result : static_cast<int>(size);
}

int onTruncate(const char* path, off_t size) {
    off_t length = 0;
    if (int result = sizeOf(path, length)) {
        return result;
    }
    if (size > length) {
        return growTo(path, length, size);
    }
    int result = size < length && g_tool.truncate(path, size) != 0 ? -EIO : 0;
    refreshOthers(path, nullptr);
    return result;
}

int onFtruncate(const char* path, off_t size, fuse_file_info*) {
    return onTruncate(path, size);
}

// Open files keep their place in a renamed folder or under their new name.
int onRename(const char* from, const char* to) {
    int result = g_tool.rename(from, to);
    if (result != 0) {
        return result;
    }
    const std::string source = from, target = to;
    for (OpenFile* file : g_open) {
        if (file->path == source) {
            file->path = target;
        } else if (file->path.compare(0, source.size() + 1, source + "/") == 0) {
            file->path = target + file->path.substr(source.size());
        } else {
            continue;
        }
        closeTool(*file);
        openTool(*file);
    }
    return 0;
}

} // namespace

extern "C" int fuse_main_real(int argc, char* argv[], const fuse_operations* op, size_t size,
                              void* userData) {
    using Main = int (*)(int, char*[], const fuse_operations*, size_t, void*);
    auto real = reinterpret_cast<Main>(::dlsym(RTLD_NEXT, "fuse_main_real"));
    if (!real) {
        return 1;
    }
    std::memcpy(&g_tool, op, std::min(size, sizeof g_tool));
    if (!g_tool.open || !g_tool.read || !g_tool.write || !g_tool.truncate || !g_tool.getattr ||
        !g_tool.rename) {
        return real(argc, argv, op, size, userData);
    }
    fuse_operations wrapped = g_tool;
    wrapped.open = onOpen;
    wrapped.release = onRelease;
    wrapped.read = onRead;
    wrapped.write = onWrite;
    wrapped.truncate = onTruncate;
    wrapped.ftruncate = onFtruncate;
    wrapped.rename = onRename;
    return real(argc, argv, &wrapped, sizeof wrapped, userData);
}
