// The wire protocol between the user-mode library and kernelhost.
//
// One SOCK_SEQPACKET socket per client thread, `kernel.sock` in the runtime directory. Every
// datagram is one Request (client to host) or one Reply (host to client): the fixed part below,
// then `nameLength` bytes of name and `dataLength` bytes of inline data. Replies may carry one
// file descriptor (a section's memfd) as SCM_RIGHTS. The first request on every connection is
// Attach: connections presenting the same process token and peer pid share one handle table,
// so a process keeps one set of handles across its threads; mutex ownership is per connection,
// that is per thread. Bulk data (device reads and writes, large device-control buffers) never
// crosses the socket: the host reads and writes the caller's memory with process_vm_readv and
// process_vm_writev at the addresses the request names.
#pragma once

#include <cstddef>
#include <cstdint>

namespace HostProtocol {

constexpr uint32_t Version = 1;
constexpr const char* SocketName = "kernel.sock";
constexpr size_t MaxMessage = 64 * 1024;
// Device-control buffers up to this size travel inline; larger ones are copied by address.
constexpr uint32_t MaxInline = 4096;

enum class Op : uint32_t {
    Attach = 1,      // args[0..1]: process token (0,0: new process); args[2]: Version; values[0..1]
    CloseHandle = 2, // handle
    Wait = 3,        // handle; args[0]: time-out in ms (0xFFFFFFFF = infinite); reply status;
                     // for an event taken, values[0]: the uid that set it, data: what it said
    CreateEvent = 10, // name; flags ManualReset|InitialState|CreateOnly
    OpenEvent = 11,   // name
    SetEvent = 12,    // handle; data: what the waiter that takes the signal is told (optional)
    ResetEvent = 13,  // handle
    CreateMutex = 20, // name; flags InitialOwner
    OpenMutex = 21,   // name
    ReleaseMutex = 22,
    CreateSection = 30,   // name; args[0]: size; reply values[0]: size, one fd
    OpenSection = 31,     // name; reply values[0]: size, one fd
    RegisterWindow = 40,  // name: title; reply handle (closed to unregister), values[0]: id
    FindWindow = 42,      // name: title; reply handle = window id (0: none)
    PostMessage = 43,     // handle: window id; args[0]: msg, args[1]: wParam, args[2]: lParam
    GetMessage = 44,      // handle: the registration; args[0]: time-out ms; values[0..2]: msg, w, l
    CreateFile = 50,      // name: \\.\X; args[0]: access; args[1]: share
    DeviceIoControl = 51, // handle; args: code, inAddr, inLen, outAddr, outLen; inline input
    ReadFile = 52,        // handle; args[0]: address, args[1]: length, args[2]: offset
    WriteFile = 53,       // handle; args[0]: address, args[1]: length, args[2]: offset
    FsControl = 54,       // as DeviceIoControl, sent as a file-system control
    OpenScManager = 60,   // args[0]: access
    CreateService = 61,   // name; args: type, start, errorControl, access; data: see ServiceText
    OpenService = 62,     // handle: manager; name; args[0]: access
    StartService = 63,    // handle: service
    ControlService = 64,  // handle: service; args[0]: control; reply values: ServiceStatus
    DeleteService = 65,   // handle: service
    QueryServiceStatus = 66, // handle: service; reply values: ServiceStatus
    ConnectDispatcher = 70,  // name: service name; args[0]: child's service token
    GetServiceControl = 71,  // handle: dispatcher; args[0]: time-out ms; reply values[0]: control
    SetServiceStatus = 72,   // handle: dispatcher; args[0..6]: ServiceStatus fields
    // Volumes and drive letters; a letter travels as args[0] ('A'..'Z').
    DefineDosDevice = 80,  // args[1]: flags; name: target device (raw target path)
    SetMountPoint = 81,    // name: volume name "\\?\Volume{...}\"
    DeleteMountPoint = 82, //
    GetVolumeName = 83,    // reply data: the volume name
    LogicalDrives = 84,    // reply values[0]: letter mask
    VolumeInfo = 85,       // reply values[0]: serial, [1]: read-only; data: label NUL fs name
    SetVolumeLabel = 86,   // name: label
    StartFormat = 87,      // name: file system; data: label; args[1]: quick; reply handle
    NextFormatEvent = 88,  // handle; args[0]: time-out ms; values: command, value, finished
    VolumeOwner = 89,      // name: "X:" or a volume's device path; reply values[0]: owner uid
};

// Request flags.
constexpr uint32_t FlagManualReset = 1;
constexpr uint32_t FlagInitialState = 2;
constexpr uint32_t FlagInitialOwner = 4;

struct Request {
    uint32_t op;
    uint32_t flags;
    uint64_t handle;
    uint64_t args[8];
    uint32_t nameLength; // bytes, no terminator
    uint32_t dataLength; // bytes of inline data after the name
};

struct Reply {
    uint32_t error;  // Windows error code for GetLastError (0, or e.g. ERROR_ALREADY_EXISTS)
    uint32_t status; // operation result: wait result, NTSTATUS, 1/0 for success
    uint64_t handle;
    uint64_t values[8];
    uint32_t dataLength; // bytes of inline data after the fixed part
    uint32_t reserved;
};

static_assert(sizeof(Request) == 88);
static_assert(offsetof(Request, handle) == 8);
static_assert(offsetof(Request, args) == 16);
static_assert(offsetof(Request, nameLength) == 80);
static_assert(offsetof(Request, dataLength) == 84);
static_assert(sizeof(Reply) == 88);
static_assert(offsetof(Reply, handle) == 8);
static_assert(offsetof(Reply, values) == 16);
static_assert(offsetof(Reply, dataLength) == 80);

// Longest name a request may carry (object names, titles, device and service names).
constexpr uint32_t MaxName = 1024;
static_assert(sizeof(Request) + MaxName + MaxInline <= MaxMessage);

// Typed views of Request::args for the requests that carry more than a value or two. Each field
// is one 64-bit argument, in argument order; argsOf and putArgs copy them in and out.
struct ControlArgs { // DeviceIoControl, FsControl
    uint64_t code;
    uint64_t inAddress;
    uint64_t inLength;
    uint64_t outAddress;
    uint64_t outLength;
};
struct TransferArgs { // ReadFile, WriteFile
    uint64_t address;
    uint64_t length;
    uint64_t offset;
};
struct AttachArgs {  // Attach
    uint64_t token0; // the process token; 0, 0: a new process
    uint64_t token1;
    uint64_t version;
};
struct CreateServiceArgs { // CreateService
    uint64_t type;
    uint64_t start;
    uint64_t errorControl;
    uint64_t access;
};
struct ServiceStatusArgs { // SetServiceStatus: the ServiceStatus fields in order
    uint64_t type;
    uint64_t state;
    uint64_t controlsAccepted;
    uint64_t win32ExitCode;
    uint64_t serviceExitCode;
    uint64_t checkPoint;
    uint64_t waitHint;
};
struct MessageArgs { // PostMessage
    uint64_t message;
    uint64_t wParam;
    uint64_t lParam;
};
struct LetterArgs {  // the volume and letter requests
    uint64_t letter; // 'A'..'Z'
    uint64_t flags;  // DefineDosDevice: its flags; StartFormat: quick
};
// Requests whose one argument is a time-out in ms (Wait, GetMessage, GetServiceControl,
// NextFormatEvent), a size (CreateSection), a control (ControlService), a token
// (ConnectDispatcher) or an access mask (OpenScManager, OpenService).
struct ValueArgs {
    uint64_t value;
};
static_assert(sizeof(AttachArgs) == 3 * sizeof(uint64_t) && offsetof(AttachArgs, version) == 16);
static_assert(sizeof(CreateServiceArgs) == 4 * sizeof(uint64_t) &&
              offsetof(CreateServiceArgs, access) == 24);
static_assert(sizeof(ServiceStatusArgs) == 7 * sizeof(uint64_t) &&
              offsetof(ServiceStatusArgs, waitHint) == 48);
static_assert(sizeof(MessageArgs) == 3 * sizeof(uint64_t) && offsetof(MessageArgs, lParam) == 16);
static_assert(sizeof(LetterArgs) == 2 * sizeof(uint64_t) && offsetof(LetterArgs, flags) == 8);
static_assert(sizeof(ValueArgs) == sizeof(uint64_t));
static_assert(sizeof(ControlArgs) == 5 * sizeof(uint64_t) &&
              offsetof(ControlArgs, outLength) == 32);
static_assert(sizeof(TransferArgs) == 3 * sizeof(uint64_t) && offsetof(TransferArgs, offset) == 16);

template <typename Args> Args argsOf(const Request& request) {
    static_assert(sizeof(Args) <= sizeof(Request::args) && sizeof(Args) % sizeof(uint64_t) == 0);
    Args args{};
    __builtin_memcpy(&args, request.args, sizeof args);
    return args;
}
template <typename Args> void putArgs(Request& request, const Args& args) {
    static_assert(sizeof(Args) <= sizeof(Request::args) && sizeof(Args) % sizeof(uint64_t) == 0);
    __builtin_memcpy(request.args, &args, sizeof args);
}

// Inline data of CreateService: ImagePath then DisplayName, each NUL-terminated.

// Environment of an own-process service started by the host: the token it presents in
// ConnectDispatcher, and the service name.
constexpr const char* ServiceTokenVariable = "QUORLIN_SERVICE_TOKEN";

} // namespace HostProtocol
