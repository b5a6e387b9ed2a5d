// The calling thread's connection to kernelhost. Each thread has its own socket (so a blocking
// wait holds up nobody else); all of a process's connections share its handles on the host.
// After fork() the child starts without connections or handles, as a new process does.
#pragma once

#include "host/Protocol.h"
#include "win32/Types.h"

#include <string>
#include <string_view>

namespace Win32Client {

struct Response {
    HostProtocol::Reply reply{};
    std::string data;
    int fd = -1; // a received descriptor, owned by the caller
};

HostProtocol::Request makeRequest(HostProtocol::Op op, uint64_t handle = 0);

// Sends one request and waits for its reply. On a transport failure (no host) the reply's
// error is ERROR_DEVICE_NOT_CONNECTED and status 0.
Response call(const HostProtocol::Request& request, std::string_view name = {},
              std::string_view data = {});

// call(), then SetLastError(reply.error); true when the status says success.
bool callAndSetError(const HostProtocol::Request& request, Response& out,
                     std::string_view name = {}, std::string_view data = {});

inline uint64_t handleValue(HANDLE h) {
    return reinterpret_cast<uintptr_t>(h);
}
inline HANDLE toHandle(uint64_t value) {
    return reinterpret_cast<HANDLE>(value);
}

} // namespace Win32Client
