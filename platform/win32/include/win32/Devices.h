// Files on devices: "\\.\Name" opens the device \??\Name of the host's I/O manager; reads,
// writes and control requests become its IRPs. Buffers that a METHOD_NEITHER record points
// at must lie in this process (the driver reads and writes them in place); records with
// 32-bit pointer fields need them below 4 GiB (see LowMemory.h).
#pragma once

#include "kernel/ControlCodes.h"
#include "win32/Types.h"

union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    int64_t QuadPart;
};
using PLARGE_INTEGER = LARGE_INTEGER*;
struct OVERLAPPED;

constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;

constexpr DWORD METHOD_BUFFERED = 0;
constexpr DWORD METHOD_IN_DIRECT = 1;
constexpr DWORD METHOD_OUT_DIRECT = 2;
constexpr DWORD METHOD_NEITHER = 3;
constexpr DWORD FILE_ANY_ACCESS = 0;
constexpr DWORD FILE_DEVICE_FILE_SYSTEM = 0x9;
constexpr DWORD CTL_CODE(DWORD type, DWORD function, DWORD method, DWORD access) {
    return (type << 16) | (access << 14) | (function << 2) | method;
}
// FSCTL_LOCK_VOLUME, FSCTL_UNLOCK_VOLUME, FSCTL_DISMOUNT_VOLUME: kernel/ControlCodes.h.

// Only device names ("\\.\Name") are opened here; anything else fails with
// ERROR_FILE_NOT_FOUND. An exclusive device that is open already: ERROR_ACCESS_DENIED.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES attributes,
                   DWORD disposition, DWORD flags, HANDLE templateFile);
// FSCTL_* codes go to the device as file-system controls, all others as device controls.
BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                     LPDWORD bytesReturned, OVERLAPPED* overlapped);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytes, LPDWORD bytesRead, OVERLAPPED* overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytes, LPDWORD bytesWritten,
               OVERLAPPED* overlapped);
// FILE_BEGIN and FILE_CURRENT (a device has no end to count from).
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition,
                      DWORD method);
