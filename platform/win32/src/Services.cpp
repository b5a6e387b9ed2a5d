// Service control calls, and the dispatcher side of a service process.
#include "win32/Services.h"

#include "HostClient.h"
#include "win32/Errors.h"
#include "win32/Handles.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

using HostProtocol::Op;
using namespace Win32Client;

namespace {

// An SC_HANDLE carries the host handle value directly as its pointer bits; value() and scHandle()
// convert between the two forms.
uint64_t value(SC_HANDLE handle) {
    return reinterpret_cast<uintptr_t>(handle);
}
SC_HANDLE scHandle(uint64_t v) {
    return reinterpret_cast<SC_HANDLE>(v);
}

// Copies seven reply values in SERVICE_STATUS field order, the same order SetServiceStatus sends
// them. Callers run this even after a failed call, so status then gets whatever the reply holds.
void takeStatus(const Response& response, LPSERVICE_STATUS status) {
    if (!status) {
        return;
    }
    const uint64_t* v = response.reply.values;
    *status =
        SERVICE_STATUS{static_cast<DWORD>(v[0]), static_cast<DWORD>(v[1]), static_cast<DWORD>(v[2]),
                       static_cast<DWORD>(v[3]), static_cast<DWORD>(v[4]), static_cast<DWORD>(v[5]),
                       static_cast<DWORD>(v[6])};
}

// The one service this process runs (the table's first entry).
struct DispatcherState {
    // Guards every field. The dispatcher loop, the service main thread and the handler
    // registration all touch this state.
    std::mutex lock;
    // The host handle from ConnectDispatcher. While it is zero, RegisterServiceCtrlHandlerA
    // refuses every call.
    uint64_t dispatcher = 0;
    std::string name;
    LPHANDLER_FUNCTION handler = nullptr;
    // The last state the host accepted through SetServiceStatus. At exit it decides whether a
    // final STOPPED report is still needed.
    DWORD lastState = 0;
};

DispatcherState& dispatcherState() {
    static DispatcherState state;
    return state;
}

} // namespace

SC_HANDLE OpenSCManagerA(LPCSTR machineName, LPCSTR, DWORD access) {
    // Only the local machine is served: the machine name must be null or empty.
    if (machineName && *machineName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto request = makeRequest(Op::OpenScManager);
    HostProtocol::putArgs(request, HostProtocol::ValueArgs{access});
    Response response;
    return callAndSetError(request, response) ? scHandle(response.reply.handle) : nullptr;
}

SC_HANDLE CreateServiceA(SC_HANDLE manager, LPCSTR serviceName, LPCSTR displayName, DWORD access,
                         DWORD serviceType, DWORD startType, DWORD errorControl,
                         LPCSTR binaryPathName, LPCSTR loadOrderGroup, LPDWORD tagId,
                         LPCSTR dependencies, LPCSTR serviceStartName, LPCSTR password) {
    // Refuses every option the host request cannot carry: load-order group, tag, dependencies,
    // account and password. The display name may be null.
    if (!serviceName || !*serviceName || !binaryPathName || (loadOrderGroup && *loadOrderGroup) ||
        tagId || (dependencies && *dependencies) || (serviceStartName && *serviceStartName) ||
        (password && *password)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto request = makeRequest(Op::CreateService, value(manager));
    HostProtocol::putArgs(
        request, HostProtocol::CreateServiceArgs{serviceType, startType, errorControl, access});
    // The payload is path NUL display NUL; for example "/usr/bin/svc", "My Svc" becomes
    // "/usr/bin/svc\0My Svc\0".
    std::string data = binaryPathName;
    data.push_back('\0');
    data += displayName ? displayName : "";
    data.push_back('\0');
    Response response;
    return callAndSetError(request, response, serviceName, data) ? scHandle(response.reply.handle)
                                                                 : nullptr;
}

SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR serviceName, DWORD access) {
    if (!serviceName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto request = makeRequest(Op::OpenService, value(manager));
    HostProtocol::putArgs(request, HostProtocol::ValueArgs{access});
    Response response;
    return callAndSetError(request, response, serviceName) ? scHandle(response.reply.handle)
                                                           : nullptr;
}

// Start arguments are not passed on; the service main always gets argc 1.
BOOL StartServiceA(SC_HANDLE service, DWORD, LPCSTR*) {
    Response response;
    return callAndSetError(makeRequest(Op::StartService, value(service)), response) ? TRUE : FALSE;
}

BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status) {
    auto request = makeRequest(Op::ControlService, value(service));
    HostProtocol::putArgs(request, HostProtocol::ValueArgs{control});
    Response response;
    bool ok = callAndSetError(request, response);
    // status is filled even when the call failed.
    takeStatus(response, status);
    return ok ? TRUE : FALSE;
}

BOOL DeleteService(SC_HANDLE service) {
    Response response;
    return callAndSetError(makeRequest(Op::DeleteService, value(service)), response) ? TRUE : FALSE;
}

BOOL QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status) {
    Response response;
    bool ok = callAndSetError(makeRequest(Op::QueryServiceStatus, value(service)), response);
    takeStatus(response, status);
    return ok ? TRUE : FALSE;
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
    // SC handles are plain host handles, so closing goes through CloseHandle.
    return CloseHandle(reinterpret_cast<HANDLE>(value(handle)));
}

BOOL StartServiceCtrlDispatcherA(const SERVICE_TABLE_ENTRYA* table) {
    if (!table || !table[0].lpServiceName || !table[0].lpServiceProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A missing or empty token fails with ERROR_FAILED_SERVICE_CONTROLLER_CONNECT before any host
    // call. The token is parsed as a decimal number.
    const char* token = std::getenv(HostProtocol::ServiceTokenVariable);
    if (!token || !*token) {
        SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
        return FALSE;
    }
    auto request = makeRequest(Op::ConnectDispatcher);
    HostProtocol::putArgs(request, HostProtocol::ValueArgs{std::strtoull(token, nullptr, 10)});
    Response response;
    // Any failure of the connect is reported as the same connect error, replacing the host's code.
    if (!callAndSetError(request, response, table[0].lpServiceName)) {
        SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
        return FALSE;
    }
    unsetenv(HostProtocol::ServiceTokenVariable); // not for the service's own children
    DispatcherState& state = dispatcherState();
    {
        // The handle and name are set before the service main starts, so its call to
        // RegisterServiceCtrlHandlerA finds them.
        std::lock_guard lock(state.lock);
        state.dispatcher = response.reply.handle;
        state.name = table[0].lpServiceName;
    }
    std::atomic<bool> mainDone{false};
    std::string name = table[0].lpServiceName;
    LPSERVICE_MAIN_FUNCTIONA serviceMain = table[0].lpServiceProc;
    // The thread captures locals by reference. This holds because join runs before this function
    // returns.
    std::thread mainThread([&] {
        char* argv[] = {name.data(), nullptr};
        serviceMain(1, argv);
        mainDone = true;
    });
    // Controls are polled with a 200 ms wait, so the loop notices the end of the service main
    // within about one wait.
    while (!mainDone) {
        auto next = makeRequest(Op::GetServiceControl, state.dispatcher);
        HostProtocol::putArgs(next, HostProtocol::ValueArgs{200});
        Response control = call(next);
        // A status of 0 means the call failed. A timeout polls again. Any other error leaves the
        // loop, but join still waits for the service main to return on its own.
        if (control.reply.status == 0) {
            if (control.reply.error != ERROR_TIMEOUT) {
                break; // the host is gone
            }
            continue;
        }
        // The handler is copied under the lock and called outside it, so the handler can call
        // SetServiceStatus, which takes the same lock. Controls that arrive before a handler is
        // registered are dropped.
        LPHANDLER_FUNCTION handler;
        {
            std::lock_guard lock(state.lock);
            handler = state.handler;
        }
        if (handler) {
            handler(static_cast<DWORD>(control.reply.values[0]));
        }
    }
    mainThread.join();
    DWORD lastState;
    {
        std::lock_guard lock(state.lock);
        lastState = state.lastState;
    }
    // A service main that returned without reporting STOPPED gets one sent for it, with exit codes
    // 0; for example, a last state of SERVICE_RUNNING leads to this report.
    if (lastState != SERVICE_STOPPED) {
        SERVICE_STATUS stopped{SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 0, 0, 0, 0, 0};
        SetServiceStatus(static_cast<SERVICE_STATUS_HANDLE>(state.dispatcher), &stopped);
    }
    CloseHandle(toHandle(state.dispatcher));
    return TRUE;
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerA(LPCSTR serviceName, LPHANDLER_FUNCTION handler) {
    DispatcherState& state = dispatcherState();
    std::lock_guard lock(state.lock);
    // The name must match the one given to the dispatcher, and the dispatcher must be connected.
    if (!state.dispatcher || !serviceName || state.name != serviceName || !handler) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return 0;
    }
    state.handler = handler;
    // The status handle is the dispatcher's host handle itself.
    return static_cast<SERVICE_STATUS_HANDLE>(state.dispatcher);
}

BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, LPSERVICE_STATUS status) {
    if (!status) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto request = makeRequest(Op::SetServiceStatus, handle);
    HostProtocol::putArgs(request, HostProtocol::ServiceStatusArgs{
                                       status->dwServiceType, status->dwCurrentState,
                                       status->dwControlsAccepted, status->dwWin32ExitCode,
                                       status->dwServiceSpecificExitCode, status->dwCheckPoint,
                                       status->dwWaitHint});
    Response response;
    if (!callAndSetError(request, response)) {
        return FALSE;
    }
    // lastState changes only after the host has accepted the status.
    DispatcherState& state = dispatcherState();
    std::lock_guard lock(state.lock);
    state.lastState = status->dwCurrentState;
    return TRUE;
}
