// Sections: the host makes the memfd and passes it; views are plain shared mappings of it.
#include "win32/Sections.h"
#include "HostClient.h"
#include "LocalHandles.h"
#include "win32/Errors.h"

#include <map>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

using HostProtocol::Op;
using namespace Win32Client;

namespace {

// Guards g_views, since views may be mapped and unmapped from any thread.
std::mutex g_viewsLock;
// Win32 unmaps by base address alone, but munmap needs the length, so each view's length is kept
// here.
std::map<uintptr_t, size_t> g_views; // base -> length

// Takes ownership of response.fd. On failure the fd is closed and nullptr is returned. A reply
// that reports success but carries no fd sets ERROR_NO_SYSTEM_RESOURCES; a failed call keeps the
// error callAndSetError set. On success the fd and size (values[0]) are recorded under the host
// handle, which is how MapViewOfFile finds them.
HANDLE sectionHandle(Response& response) {
    if (response.reply.status == 0 || response.fd < 0) {
        if (response.fd >= 0) {
            ::close(response.fd);
        }
        if (response.reply.status != 0) {
            SetLastError(ERROR_NO_SYSTEM_RESOURCES);
        }
        return nullptr;
    }
    LocalHandleInfo info;
    info.sectionFd = response.fd;
    info.sectionSize = response.reply.values[0];
    LocalHandles::remember(response.reply.handle, info);
    return toHandle(response.reply.handle);
}

} // namespace

HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD sizeHigh,
                          DWORD sizeLow, LPCSTR name) {
    // Only sections not backed by a file (INVALID_HANDLE_VALUE) are taken, and only with
    // read-write or read-only protection.
    if (file != INVALID_HANDLE_VALUE || (protect != PAGE_READWRITE && protect != PAGE_READONLY)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto request = makeRequest(Op::CreateSection);
    HostProtocol::putArgs(
        request, HostProtocol::ValueArgs{(static_cast<uint64_t>(sizeHigh) << 32) | sizeLow});
    Response response;
    callAndSetError(request, response, name ? std::string_view(name) : std::string_view());
    return sectionHandle(response);
}

HANDLE OpenFileMappingA(DWORD, BOOL, LPCSTR name) {
    Response response;
    callAndSetError(makeRequest(Op::OpenSection), response,
                    name ? std::string_view(name) : std::string_view());
    return sectionHandle(response);
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow,
                     SIZE_T bytes) {
    auto info = LocalHandles::find(handleValue(mapping));
    if (!info || info->sectionFd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    uint64_t offset = (static_cast<uint64_t>(offsetHigh) << 32) | offsetLow;
    // mmap needs a page-aligned offset. The offset is checked against the size before the
    // subtraction, so sectionSize - offset cannot wrap. For example, size 0x3000, offset 0x1000
    // and bytes 0 map 0x2000 bytes.
    if (offset % static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) != 0 || offset > info->sectionSize ||
        bytes > info->sectionSize - offset) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    size_t length = bytes ? bytes : static_cast<size_t>(info->sectionSize - offset);
    // With bytes 0 and the offset exactly at the end of the section, the length would be zero,
    // which mmap refuses.
    if (length == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Any access without FILE_MAP_WRITE maps read-only. MAP_SHARED makes writes visible to every
    // mapping of the same memfd.
    int protection = (access & FILE_MAP_WRITE) ? PROT_READ | PROT_WRITE : PROT_READ;
    void* base =
        mmap(nullptr, length, protection, MAP_SHARED, info->sectionFd, static_cast<off_t>(offset));
    if (base == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::lock_guard lock(g_viewsLock);
    g_views[reinterpret_cast<uintptr_t>(base)] = length;
    return base;
}

// Only an exact base returned by MapViewOfFile is found; a pointer into the middle of a view is
// rejected.
BOOL UnmapViewOfFile(LPCVOID base) {
    size_t length = 0;
    {
        std::lock_guard lock(g_viewsLock);
        auto it = g_views.find(reinterpret_cast<uintptr_t>(base));
        if (it == g_views.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        length = it->second;
        g_views.erase(it);
    }
    // munmap runs outside the lock, and its result is not checked.
    munmap(const_cast<void*>(base), length);
    return TRUE;
}
