// Own-process services that die are started again, after a pause that doubles with each death
// in a row (1 s up to a minute); one that then ran for a minute starts the count anew.
#include "Log.h"
#include "ServiceManager.h"
#include "host/ErrorCodes.h"

#include <algorithm>

namespace Host {

namespace {

constexpr auto SteadyRun = std::chrono::seconds(60);
constexpr unsigned LongestPauseShift = 6; // 64 s

} // namespace

void ServiceManager::restartAfterDeath(std::unique_lock<std::mutex>& lock, const std::string& key) {
    ServiceRuntime& service = runtime(key);
    if (m_shuttingDown || service.markedForDelete) {
        return;
    }
    if (std::chrono::steady_clock::now() - service.startedAt >= SteadyRun) {
        service.deathsInARow = 0;
    }
    // A start that fails (the program gone, dying on its way up) is tried again, later.
    while (!m_shuttingDown) {
        unsigned shift = std::min(service.deathsInARow, LongestPauseShift);
        ++service.deathsInARow;
        logLine("service %s: started again in %u s", key.c_str(), 1u << shift);
        if (m_shutdownWake.wait_for(lock, std::chrono::seconds(1u << shift),
                                    [this] { return m_shuttingDown; })) {
            return;
        }
        if (service.status.state != StateStopped || service.pid != 0 || service.markedForDelete) {
            return; // someone started or removed it meanwhile
        }
        uint32_t error = startLocked(lock, key);
        if (error == 0 || error == WinError::ServiceDoesNotExist ||
            error == WinError::ServiceDisabled || error == WinError::ServiceAlreadyRunning) {
            return;
        }
        logLine("service %s: restart failed with error %u", key.c_str(), error);
    }
}

} // namespace Host
