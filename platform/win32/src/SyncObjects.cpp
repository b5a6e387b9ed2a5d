// Events, mutexes, waits and CloseHandle over the host.
#include "HostClient.h"
#include "LocalHandles.h"
#include "win32/Errors.h"
#include "win32/Handles.h"
#include "win32/Sync.h"

#include <algorithm>
#include <cstring>

using HostProtocol::Op;
using namespace Win32Client;

namespace {

// A null name becomes an empty view, which requests an unnamed object.
std::string_view nameOf(LPCSTR name) {
    return name ? std::string_view(name) : std::string_view();
}

// The shared create/open path: flags travel in request.flags. Returns nullptr with the host error
// set on failure.
HANDLE createOrOpen(Op op, uint32_t flags, LPCSTR name) {
    auto request = makeRequest(op);
    request.flags = flags;
    Response response;
    if (!callAndSetError(request, response, nameOf(name))) {
        return nullptr;
    }
    return toHandle(response.reply.handle);
}

// For operations that take only a handle and return success or failure.
BOOL simple(Op op, HANDLE handle) {
    Response response;
    return callAndSetError(makeRequest(op, handleValue(handle)), response) ? TRUE : FALSE;
}

} // namespace

BOOL InitializeSecurityDescriptor(SECURITY_DESCRIPTOR* descriptor, DWORD revision) {
    if (!descriptor || revision != SECURITY_DESCRIPTOR_REVISION) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Zeroing leaves every other field null; the only check is the revision.
    std::memset(descriptor, 0, sizeof(*descriptor));
    descriptor->Revision = static_cast<BYTE>(revision);
    return TRUE;
}

// Only the DACL pointer is stored; the present and defaulted flags are ignored.
BOOL SetSecurityDescriptorDacl(SECURITY_DESCRIPTOR* descriptor, BOOL, void* dacl, BOOL) {
    if (!descriptor) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    descriptor->Dacl = dacl;
    return TRUE;
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
    // The two BOOLs become flag bits; for example, manual reset with an initial state of FALSE
    // sends only FlagManualReset.
    uint32_t flags = (manualReset ? HostProtocol::FlagManualReset : 0) |
                     (initialState ? HostProtocol::FlagInitialState : 0);
    return createOrOpen(Op::CreateEvent, flags, name);
}

HANDLE OpenEventA(DWORD, BOOL, LPCSTR name) {
    return createOrOpen(Op::OpenEvent, 0, name);
}
BOOL SetEvent(HANDLE event) {
    return simple(Op::SetEvent, event);
}
BOOL ResetEvent(HANDLE event) {
    return simple(Op::ResetEvent, event);
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name) {
    return createOrOpen(Op::CreateMutex, initialOwner ? HostProtocol::FlagInitialOwner : 0, name);
}

HANDLE OpenMutexA(DWORD, BOOL, LPCSTR name) {
    return createOrOpen(Op::OpenMutex, 0, name);
}
BOOL ReleaseMutex(HANDLE mutex) {
    return simple(Op::ReleaseMutex, mutex);
}

BOOL SetEventSaying(HANDLE event, const void* bytes, DWORD length) {
    // The payload is limited to MaxInline bytes. A null pointer with length 0 sends an empty
    // payload.
    if (length > HostProtocol::MaxInline || (!bytes && length)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Response response;
    return callAndSetError(makeRequest(Op::SetEvent, handleValue(event)), response, {},
                           std::string_view(static_cast<const char*>(bytes), length))
               ? TRUE
               : FALSE;
}

// The reply status is the wait result. The last error is always set from the reply. setByUid
// becomes -1 unless the wait was WAIT_OBJECT_0. The payload is cut to size: 10 received bytes with
// size 4 copy 4, and *saidLength becomes 4.
DWORD WaitForEventFrom(HANDLE handle, DWORD milliseconds, DWORD* setByUid, void* said,
                       DWORD size, DWORD* saidLength) {
    auto request = makeRequest(Op::Wait, handleValue(handle));
    HostProtocol::putArgs(request, HostProtocol::ValueArgs{milliseconds});
    Response response = call(request);
    SetLastError(response.reply.error);
    const bool taken = response.reply.status == WAIT_OBJECT_0;
    if (setByUid) {
        *setByUid = taken ? static_cast<DWORD>(response.reply.values[0]) : static_cast<DWORD>(-1);
    }
    if (saidLength) {
        *saidLength = 0;
    }
    if (taken && said && size) {
        DWORD length = static_cast<DWORD>(std::min<size_t>(size, response.data.size()));
        std::memcpy(said, response.data.data(), length);
        if (saidLength) {
            *saidLength = length;
        }
    }
    // ERROR_DEVICE_NOT_CONNECTED turns into WAIT_FAILED, whatever status the host returned.
    if (response.reply.error == ERROR_DEVICE_NOT_CONNECTED) {
        return WAIT_FAILED;
    }
    return response.reply.status;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return WaitForEventFrom(handle, milliseconds, nullptr);
}

BOOL CloseHandle(HANDLE handle) {
    // Drops this process's local record for the handle (a section's fd and size) before the host
    // closes it.
    LocalHandles::forget(handleValue(handle));
    return simple(Op::CloseHandle, handle);
}
