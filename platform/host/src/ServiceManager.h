// The service control manager: the services database under
// HKLM\SYSTEM\CurrentControlSet\Services, kernel drivers loaded into the host, own-process
// services run as child processes that connect back through their dispatcher.
#pragma once

#include "ClientIdentity.h"
#include "HostConfig.h"
#include "ServiceRecord.h"

#include "kernel/Objects.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace Host {

class ServiceManager final {
public:
    explicit ServiceManager(const HostConfig& config) : m_config(config) {}
    ~ServiceManager();

    void boot();          // system-start drivers, then automatic services
    void stopServices();  // every own-process service (while clients can still connect)
    void unloadDrivers(); // every driver (once no client holds a device open)

    // Each returns a Windows error code.
    uint32_t create(const ServiceConfig& config);
    uint32_t open(const std::string& name, std::string& key);
    uint32_t start(const std::string& key);
    uint32_t control(const std::string& key, uint32_t code, ServiceStatus& status);
    uint32_t remove(const std::string& key);
    uint32_t query(const std::string& key, ServiceStatus& status);

    // Dispatcher side.
    uint32_t connectDispatcher(const std::string& name, uint64_t token, pid_t pid,
                               std::string& key);
    // 0 with the next control, or WinError::Timeout.
    uint32_t nextControl(const std::string& key, uint32_t timeoutMs, uint32_t& control,
                         const std::function<bool()>& cancelled);
    uint32_t setStatus(const std::string& key, const ServiceStatus& status);
    void dispatcherGone(const std::string& key);

    // Where an image path points: absolute POSIX paths as they are, others below the system
    // directory (backslashes become slashes, names are matched case-insensitively).
    std::string resolveImage(const std::string& imagePath) const;

    // Disk-type devices of the loaded drivers (volumes), and a call made before a driver is
    // unloaded (under the manager's lock), so whoever holds its devices open lets them go.
    std::vector<DEVICE_OBJECT*> diskDevices();
    void setBeforeUnload(std::function<void(DRIVER_OBJECT*)> hook);
    // How many of a device's open handles are the host's own (the disks keep one per volume
    // and let go of it before an unload): a stop is refused only for handles beyond those.
    void setOwnHandles(std::function<int32_t(DEVICE_OBJECT*)> count);

private:
    std::optional<ServiceConfig> readConfig(const std::string& key) const;
    ServiceRuntime& runtime(const std::string& key); // under m_lock
    uint32_t startLocked(std::unique_lock<std::mutex>& lock, const std::string& key);
    uint32_t loadDriver(ServiceRuntime& service, const ServiceConfig& config);
    void unloadDriver(ServiceRuntime& service);
    uint32_t spawn(std::unique_lock<std::mutex>& lock, ServiceRuntime& service,
                   const ServiceConfig& config);
    void watchChild(std::string key, pid_t pid);
    // A service whose process died is started again after a pause that grows with each death
    // in a row, as a recovery action would.
    void restartAfterDeath(std::unique_lock<std::mutex>& lock, const std::string& key);
    void stoppedLocked(ServiceRuntime& service); // after a stop: delete if marked
    void deleteFromDatabase(const std::string& key);

    const HostConfig& m_config;
    std::mutex m_lock;
    std::map<std::string, std::unique_ptr<ServiceRuntime>> m_runtime;
    std::vector<std::thread> m_watchers;
    bool m_shuttingDown = false;
    std::condition_variable m_shutdownWake;
    std::function<void(DRIVER_OBJECT*)> m_beforeUnload;
    std::function<int32_t(DEVICE_OBJECT*)> m_ownHandles;
};

} // namespace Host
