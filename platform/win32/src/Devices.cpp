/*
 * Opens devices by "\\.\" names through the host and runs reads, writes and control codes on them.
 * Each opened handle is remembered locally with a file position. ReadFile and WriteFile send the
 * buffer address, the length and that position, then move the position on by the bytes the host
 * reports. SetFilePointerEx changes only the local position, with no host call. DeviceIoControl
 * sends control codes of the file-system device type as a file-system request.
 */
#include "win32/Devices.h"

#include "HostClient.h"
#include "LocalHandles.h"
#include "win32/Errors.h"

#include <algorithm>
#include <cstring>

using HostProtocol::Op;
using namespace Win32Client;

namespace {

// A control code's device type sits in its upper 16 bits.
constexpr DWORD FileSystemDeviceType = FILE_DEVICE_FILE_SYSTEM;

uint64_t address(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

// Takes only handles remembered by CreateFileA as files. Example: position 512 and 1024 bytes
// moved leaves the position at 1536.
BOOL transfer(Op op, HANDLE file, const void* buffer, DWORD bytes, LPDWORD done) {
    auto info = LocalHandles::find(handleValue(file));
    if (!info || !info->isFile) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto request = makeRequest(op, handleValue(file));
    HostProtocol::putArgs(request,
                          HostProtocol::TransferArgs{address(buffer), bytes, info->filePosition});
    Response response;
    bool ok = callAndSetError(request, response);
    // The count reported by the host is stored even when the call failed, but the position then
    // stays where it was.
    DWORD moved = static_cast<DWORD>(response.reply.values[0]);
    if (done) {
        *done = moved;
    }
    if (ok) {
        LocalHandles::setFilePosition(handleValue(file), info->filePosition + moved);
    }
    return ok ? TRUE : FALSE;
}

} // namespace

HANDLE CreateFileA(LPCSTR name, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
    // Only "\\.\" device names are accepted. Sharing, creation and flag arguments are not used.
    if (!name || std::strncmp(name, "\\\\.\\", 4) != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    Response response;
    if (!callAndSetError(makeRequest(Op::CreateFile), response, name)) {
        return INVALID_HANDLE_VALUE;
    }
    LocalHandleInfo info;
    info.isFile = true;
    // Marking the handle as a file lets `transfer` and SetFilePointerEx accept it.
    LocalHandles::remember(response.reply.handle, info);
    return toHandle(response.reply.handle);
}

BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                     LPDWORD bytesReturned, OVERLAPPED*) {
    bool fileSystem = (code >> 16) == FileSystemDeviceType;
    auto request =
        makeRequest(fileSystem ? Op::FsControl : Op::DeviceIoControl, handleValue(device));
    // A null buffer is sent with size 0 whatever size the caller gave.
    HostProtocol::putArgs(request, HostProtocol::ControlArgs{code, address(in), in ? inSize : 0u,
                                                             address(out), out ? outSize : 0u});
    std::string_view inline_;
    // The low two bits of the code are the buffer method. METHOD_NEITHER input, and input longer
    // than MaxInline, are never copied into the request and travel only by address.
    if ((code & 3) != METHOD_NEITHER && in && inSize <= HostProtocol::MaxInline) {
        inline_ = std::string_view(static_cast<const char*>(in), inSize);
    }
    Response response;
    bool ok = callAndSetError(request, response, {}, inline_);
    DWORD information = static_cast<DWORD>(response.reply.values[0]);
    // Reply data is cut to outSize. `bytesReturned` gets the host's own count, not the number of
    // bytes copied here.
    if (out && !response.data.empty()) {
        std::memcpy(out, response.data.data(), std::min<size_t>(response.data.size(), outSize));
    }
    if (bytesReturned) {
        *bytesReturned = information;
    }
    return ok ? TRUE : FALSE;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytes, LPDWORD bytesRead, OVERLAPPED*) {
    return transfer(Op::ReadFile, file, buffer, bytes, bytesRead);
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytes, LPDWORD bytesWritten, OVERLAPPED*) {
    return transfer(Op::WriteFile, file, buffer, bytes, bytesWritten);
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition,
                      DWORD method) {
    auto info = LocalHandles::find(handleValue(file));
    if (!info || !info->isFile) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Any method other than FILE_BEGIN or FILE_CURRENT gives base -1 and is refused. Example:
    // current position 100 with distance -150 would be -50, which also gives
    // ERROR_INVALID_PARAMETER.
    int64_t base = method == FILE_BEGIN     ? 0
                   : method == FILE_CURRENT ? static_cast<int64_t>(info->filePosition)
                                            : -1;
    if (base < 0 || base + distance.QuadPart < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    uint64_t position = static_cast<uint64_t>(base + distance.QuadPart);
    LocalHandles::setFilePosition(handleValue(file), position);
    if (newPosition) {
        newPosition->QuadPart = static_cast<int64_t>(position);
    }
    return TRUE;
}
