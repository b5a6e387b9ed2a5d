/*
 * Runs the helper as a Windows service: runAsService hands one static instance to the control
 * dispatcher, and plain-function entries reach it through a file-level pointer. serviceMain
 * registers the control handler, builds the request channel as server and the callback section,
 * sets the run flag, reports running, prepares the driver and then loops receiving requests. Each
 * request is dispatched on its leading type to a fresh CDiskOperations, and its progress and final
 * results go back over the callback channel. The control handler's thread shares the status under
 * m_statusLock and ends the loop by clearing the atomic run flag.
 */
#include "QuorlinService.h"

#include "DiskOperations.h"
#include "DriverPreparation.h"
#include "win32/WindowMessages.h"

#include <cstring>

namespace PelkService {

namespace {

// Own-process and shared-process bits together, as the service has always reported itself.
constexpr DWORD ReportedServiceType = SERVICE_WIN32_OWN_PROCESS | SERVICE_WIN32_SHARE_PROCESS;

// Set by runAsService before the dispatcher can call the entries below.
CQuorlinService* g_service = nullptr;

void serviceMainEntry(DWORD, LPSTR*) {
    g_service->serviceMain();
}

void controlEntry(DWORD control) {
    g_service->onControl(control);
}

} // namespace

CQuorlinService::CQuorlinService()
    : m_requests(RequestChannelName), m_callbacks(CallbackChannelName) {
    m_status.dwServiceType = ReportedServiceType;
    m_status.dwCurrentState = SERVICE_START_PENDING;
    m_status.dwControlsAccepted = SERVICE_ACCEPT_STOP;
}

SERVICE_STATUS CQuorlinService::status() const {
    std::lock_guard lock(m_statusLock);
    return m_status;
}

void CQuorlinService::setState(DWORD state, bool report) {
    std::lock_guard lock(m_statusLock);
    m_status.dwCurrentState = state;
    m_status.dwWin32ExitCode = 0;
    m_status.dwServiceSpecificExitCode = 0;
    m_status.dwCheckPoint = 0;
    m_status.dwWaitHint = 0;
    if (report && m_statusHandle) {
        SetServiceStatus(m_statusHandle, &m_status);
    }
}

void CQuorlinService::serviceMain() {
    setState(SERVICE_START_PENDING, false);
    SERVICE_STATUS_HANDLE handle = RegisterServiceCtrlHandlerA(ServiceName, controlEntry);
    if (!handle) {
        return;
    }
    {
        // Stored under the lock because the control handler reads it from another thread.
        std::lock_guard lock(m_statusLock);
        m_statusHandle = handle;
    }
    if (!buildChannels()) {
        setState(SERVICE_STOPPED, true);
        return;
    }
    // Set before running is reported: a stop that comes while the driver is being brought up
    // must not be lost.
    m_run = true;
    setState(SERVICE_RUNNING, true);
    if (!prepareDriver(executableDirectory())) {
        setState(SERVICE_STOPPED, true);
        return;
    }
    serveRequests();
}

void CQuorlinService::onControl(DWORD control) {
    switch (control) {
    // Done inline rather than through setState, which takes the same non-recursive lock; the
    // program's window is told before the stop is reported. The loop sees the cleared flag only
    // after its current receive returns, within the poll time or after the current request.
    case SERVICE_CONTROL_STOP: {
        std::lock_guard lock(m_statusLock);
        m_status.dwCurrentState = SERVICE_STOPPED;
        m_status.dwWin32ExitCode = 0;
        m_status.dwServiceSpecificExitCode = 0;
        m_status.dwCheckPoint = 0;
        m_status.dwWaitHint = 0;
        if (HWND window = FindWindowA(nullptr, ProgramWindowTitle)) {
            PostMessageA(window, ServiceStoppedMessage, 0, 0);
        }
        if (m_statusHandle) {
            SetServiceStatus(m_statusHandle, &m_status);
        }
        m_run = false;
        break;
    }
    // Pause and continue only change the stored state, unreported; requests are still served.
    case SERVICE_CONTROL_PAUSE:
        setState(SERVICE_PAUSED, false);
        break;
    case SERVICE_CONTROL_CONTINUE:
        setState(SERVICE_RUNNING, false);
        break;
    default:
        break;
    }
}

bool CQuorlinService::buildChannels() {
    bool requests = m_requests.create();
    // The service is a client of the callback channel: it only makes or opens the section here,
    // and send opens the other objects.
    m_callbacks.setOpenOnly(true);
    bool callbacks = m_callbacks.createSection();
    return requests && callbacks;
}

bool CQuorlinService::prepareDriver(const std::string& directory) {
    m_settings = readDriverSettings(directory);
    return PelkService::prepareDriver(m_settings);
}

void CQuorlinService::serveRequests() {
    uint8_t request[RequestSize];
    while (m_run) {
        DWORD sender = static_cast<DWORD>(-1);
        auto received = m_requests.receive(request, sizeof(request), RequestPollMs, &sender);
        if (received == tIpcChannel::Received::Failed) {
            break; // the host is gone: nothing will come any more
        }
        if (received == tIpcChannel::Received::Record) {
            sendResult(handleRequest(request, sender));
        } else if (received == tIpcChannel::Received::Tampered) {
            // A changed record still gets a final answer, so the client is not left waiting.
            sendResult(tQueryResult{ErrorRecordChanged, FinalProgress});
        }
    }
}

tQueryResult CQuorlinService::handleRequest(const uint8_t* request, uint32_t senderUid) {
    tQueryResult result{ErrorNone, FinalProgress};
    int32_t type = 0;
    // The type is the first four bytes; each query record is then copied whole from the start of
    // the buffer.
    std::memcpy(&type, request, sizeof(type));
    CDiskOperations disks(m_settings, senderUid,
                          [this](const tQueryResult& r) { sendResult(r); });
    switch (type) {
    case QueryUnmountDisk: {
        tQueryUnmountDisk query;
        std::memcpy(&query, request, sizeof(query));
        disks.onQueryUnmountDisk(query, result);
        break;
    }
    case QueryMountDisk: {
        tQueryMountDisk query;
        std::memcpy(&query, request, sizeof(query));
        disks.onQueryMountDisk(query, result);
        break;
    }
    case QueryFormatDisk:
    case QueryQuickFormatDisk: {
        tQueryFormatDisk query;
        std::memcpy(&query, request, sizeof(query));
        disks.onQueryFormatDisk(query, result, type == QueryQuickFormatDisk);
        break;
    }
    default:
        result.error = ErrorUnknownRequest;
        break;
    }
    return result;
}

void CQuorlinService::sendResult(const tQueryResult& result) {
    m_callbacks.send(&result, sizeof(result));
}

bool runAsService() {
    static CQuorlinService service; // the channels live until the process ends
    g_service = &service;
    char name[] = "QuorlinSrv";
    SERVICE_TABLE_ENTRYA table[] = {{name, serviceMainEntry}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherA(table);
}

} // namespace PelkService
