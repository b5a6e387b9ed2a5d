// The running service: its two channels, the driver it serves, the status it reports and the
// request loop.
#pragma once

#include "DriverSettings.h"
#include "IpcChannel.h"
#include "shared/ServiceRecords.h"
#include "win32/Services.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace PelkService {

constexpr const char* ServiceName = "QuorlinSrv";
constexpr const char* ServiceDisplayName = "Morvane Quorlin helper service";
constexpr const char* ProgramWindowTitle = " Quorlin 1.3.1";
constexpr UINT ServiceStoppedMessage = 10201;

class CQuorlinService final {
public:
    CQuorlinService();
    CQuorlinService(const CQuorlinService&) = delete;
    CQuorlinService& operator=(const CQuorlinService&) = delete;

    // Registered as the service's main function and control handler (through the process's one
    // instance, see runAsService).
    void serviceMain();
    void onControl(DWORD control);

    // The request channel as server and the callback channel's section.
    bool buildChannels();
    // Reads the driver's settings beside `directory` and brings the driver up.
    bool prepareDriver(const std::string& directory);
    // Serves requests while the run flag is set.
    void serveRequests();
    void setRunFlag() { m_run = true; }
    // One request of RequestSize bytes: its final result (progress reports go out meanwhile).
    tQueryResult handleRequest(const uint8_t* request, uint32_t senderUid);

    SERVICE_STATUS status() const;
    bool running() const { return m_run; }
    const tDriverSettings& driverSettings() const { return m_settings; }

private:
    void setState(DWORD state, bool report);
    void sendResult(const tQueryResult& result);

    tIpcChannel m_requests;
    tIpcChannel m_callbacks;
    tDriverSettings m_settings;
    mutable std::mutex m_statusLock;
    SERVICE_STATUS m_status{};
    SERVICE_STATUS_HANDLE m_statusHandle = 0;
    std::atomic<bool> m_run{false};
};

// Hands the process to the service control dispatcher with the one service "QuorlinSrv".
bool runAsService();

} // namespace PelkService
