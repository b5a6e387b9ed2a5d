// The Windows types, constants and error codes that our user-mode API speaks. Our own
// declarations: only what the system's programs use.
#pragma once

#include "host/ErrorCodes.h"

#include <cstddef>
#include <cstdint>

using BOOL = int;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using UINT = unsigned int;
using SIZE_T = size_t;
using HANDLE = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using LPLONG = LONG*;
using ULONG_PTR = uintptr_t;
using DWORD_PTR = uintptr_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

// Windows are opaque pointers to an incomplete type, so a window cannot be mixed up with a plain
// HANDLE or another handle type at compile time.
struct HWND__;
using HWND = HWND__*;

#ifndef TRUE
// The guard lets these definitions sit beside any other header that already defines TRUE and
// FALSE. They are the values BOOL results take throughout the API.
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// The all-ones pointer is a failure value distinct from null. CreateFileA returns it, while other
// creators return null on failure, so callers must test each function against its own failure
// value.
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

// Kept for the callers' sake; the host never opens an object to every account whatever the
// descriptor says (creator, root and the instance's group only).
struct SECURITY_DESCRIPTOR {
    BYTE Revision;
    BYTE Sbz1;
    WORD Control;
    void* Owner;
    void* Group;
    void* Sacl;
    void* Dacl;
};
// Callers may pass these to creation functions. `bInheritHandle` and the descriptor are taken in
// but do not widen who may open the object.
struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
// The descriptor functions exist so that callers which build a null DACL before creating shared
// objects still compile and run.
constexpr DWORD SECURITY_DESCRIPTOR_REVISION = 1;
BOOL InitializeSecurityDescriptor(SECURITY_DESCRIPTOR* descriptor, DWORD revision);
BOOL SetSecurityDescriptorDacl(SECURITY_DESCRIPTOR* descriptor, BOOL present, void* dacl,
                               BOOL defaulted);

// Access rights.
constexpr DWORD DELETE = 0x00010000;
// Composite rights are built from these. EVENT_ALL_ACCESS is STANDARD_RIGHTS_REQUIRED (0xF0000)
// plus SYNCHRONIZE (0x100000) plus the event bits 0x3, giving 0x1F0003. MUTEX_ALL_ACCESS is the
// same with 0x1, giving 0x1F0001.
constexpr DWORD SYNCHRONIZE = 0x00100000;
constexpr DWORD STANDARD_RIGHTS_REQUIRED = 0x000F0000;
// The four generic rights take the top four bits and do not overlap the standard or
// object-specific bits.
constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD GENERIC_EXECUTE = 0x20000000;
constexpr DWORD GENERIC_ALL = 0x10000000;
constexpr DWORD EVENT_ALL_ACCESS = 0x1F0003;
constexpr DWORD EVENT_MODIFY_STATE = 0x0002;
constexpr DWORD MUTEX_ALL_ACCESS = 0x1F0001;

// Error codes (GetLastError).
constexpr DWORD ERROR_SUCCESS = WinError::Success;
// NO_ERROR is the same value as ERROR_SUCCESS, so success checks may compare against either.
constexpr DWORD NO_ERROR = WinError::Success;
constexpr DWORD ERROR_INVALID_FUNCTION = WinError::InvalidFunction;
constexpr DWORD ERROR_FILE_NOT_FOUND = WinError::FileNotFound;
constexpr DWORD ERROR_PATH_NOT_FOUND = WinError::PathNotFound;
constexpr DWORD ERROR_ACCESS_DENIED = WinError::AccessDenied;
constexpr DWORD ERROR_INVALID_HANDLE = WinError::InvalidHandle;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = WinError::NotEnoughMemory;
constexpr DWORD ERROR_WRITE_PROTECT = WinError::WriteProtect;
constexpr DWORD ERROR_NOT_READY = WinError::NotReady;
constexpr DWORD ERROR_GEN_FAILURE = WinError::GenFailure;
constexpr DWORD ERROR_SHARING_VIOLATION = WinError::SharingViolation;
constexpr DWORD ERROR_HANDLE_EOF = WinError::HandleEof;
constexpr DWORD ERROR_NOT_SUPPORTED = WinError::NotSupported;
constexpr DWORD ERROR_INVALID_PARAMETER = WinError::InvalidParameter;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = WinError::InsufficientBuffer;
constexpr DWORD ERROR_INVALID_NAME = WinError::InvalidName;
constexpr DWORD ERROR_BUSY = WinError::Busy;
constexpr DWORD ERROR_ALREADY_EXISTS = WinError::AlreadyExists;
// Registry queries give ERROR_MORE_DATA when the buffer is too small, as Registry.h states.
constexpr DWORD ERROR_MORE_DATA = WinError::MoreData;
constexpr DWORD ERROR_NOT_OWNER = WinError::NotOwner;
constexpr DWORD ERROR_OPERATION_ABORTED = WinError::OperationAborted;
constexpr DWORD ERROR_NOACCESS = WinError::NoAccess;
constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = WinError::DeviceNotConnected;
// The service error codes are those the service control functions of Services.h report.
constexpr DWORD ERROR_INVALID_SERVICE_CONTROL = WinError::InvalidServiceControl;
constexpr DWORD ERROR_SERVICE_REQUEST_TIMEOUT = WinError::ServiceRequestTimeout;
constexpr DWORD ERROR_SERVICE_NO_THREAD = WinError::ServiceNoThread;
constexpr DWORD ERROR_SERVICE_ALREADY_RUNNING = WinError::ServiceAlreadyRunning;
constexpr DWORD ERROR_SERVICE_DISABLED = WinError::ServiceDisabled;
constexpr DWORD ERROR_SERVICE_DOES_NOT_EXIST = WinError::ServiceDoesNotExist;
constexpr DWORD ERROR_SERVICE_CANNOT_ACCEPT_CTRL = WinError::ServiceCannotAcceptCtrl;
constexpr DWORD ERROR_SERVICE_NOT_ACTIVE = WinError::ServiceNotActive;
// A process that the host did not start as a service gets this from StartServiceCtrlDispatcherA.
constexpr DWORD ERROR_FAILED_SERVICE_CONTROLLER_CONNECT = WinError::FailedServiceControllerConnect;
constexpr DWORD ERROR_SERVICE_MARKED_FOR_DELETE = WinError::ServiceMarkedForDelete;
constexpr DWORD ERROR_SERVICE_EXISTS = WinError::ServiceExists;
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = WinError::InvalidWindowHandle;
constexpr DWORD ERROR_TIMEOUT = WinError::Timeout;
constexpr DWORD ERROR_NO_SYSTEM_RESOURCES = WinError::NoSystemResources;
constexpr DWORD ERROR_UNRECOGNIZED_VOLUME = WinError::UnrecognizedVolume;
// These two codes belong to LoadLibraryA and GetProcAddress, which look up names in the layer's
// library table.
constexpr DWORD ERROR_MOD_NOT_FOUND = WinError::ModNotFound;
constexpr DWORD ERROR_PROC_NOT_FOUND = WinError::ProcNotFound;
