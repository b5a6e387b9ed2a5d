/*
 * Keeps the services database as registry keys under the machine hive, and tracks the runtime
 * state of each service it has touched in m_runtime, keyed by the upper-cased name. create and
 * remove change the database. start reads a service's configuration and then either loads it as a
 * driver or spawns its process. An own-process service talks back through its dispatcher:
 * connectDispatcher accepts a token once, nextControl hands over queued control codes, and
 * setStatus reports state. control queues a code and waits on the service's condition variable for
 * the dispatcher. All runtime state is read and written under m_lock.
 */
#include "ServiceManager.h"

#include "Log.h"
#include "host/ErrorCodes.h"
#include "kernel/Registry.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <sys/wait.h>

namespace Host {

namespace {

// Each service is a subkey of this path, named by the service name as it was created; lookups
// compare upper-cased names, so the stored case is kept but never matters.
const char* const ServicesKey = "SYSTEM\\CurrentControlSet\\Services";

// Works byte by byte with toupper; the unsigned char cast keeps negative chars out of its
// undefined range. "MySvc" becomes "MYSVC", the form every key argument in this file is expected
// to have.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Falls back both when the value is absent and when it exists with a non-DWORD type.
uint32_t dwordOf(const Kernel::RegistryData& data, const std::string& key, const char* name,
                 uint32_t fallback) {
    auto value = data.value(key, name);
    return value && value->asDword() ? *value->asDword() : fallback;
}

// Empty when the value is absent or is not a string type.
std::string stringOf(const Kernel::RegistryData& data, const std::string& key, const char* name) {
    auto value = data.value(key, name);
    return value && value->asString() ? *value->asString() : std::string();
}

// Matches if either driver bit is set: type 0x1 or 0x2 is a driver, 0x10 (own process) is not.
bool isDriver(uint32_t type) {
    return (type & (ServiceKernelDriver | ServiceFileSystemDriver)) != 0;
}

} // namespace

// Marks the service's dispatcher as disconnected and drops its queued controls, which also
// releases any control() call waiting on it.
DispatcherHandle::~DispatcherHandle() {
    manager.dispatcherGone(key);
}

// Own-process services go first, and drivers are unloaded only after them.
ServiceManager::~ServiceManager() {
    stopServices();
    unloadDrivers();
}

// Reads a fresh snapshot of the registry on every call and takes the first subkey whose
// upper-cased name equals key, so key must already be upper-cased. A failed read, no matching
// subkey, or a missing Type all give nullopt.
std::optional<ServiceConfig> ServiceManager::readConfig(const std::string& key) const {
    Kernel::RegistryData data;
    if (!NT_SUCCESS(Kernel::machineRegistry().read(data))) {
        return std::nullopt;
    }
    for (const std::string& name : data.subkeys(ServicesKey)) {
        if (upper(name) != key) {
            continue;
        }
        std::string path = std::string(ServicesKey) + "\\" + name;
        ServiceConfig config;
        config.name = name;
        config.type = dwordOf(data, path, "Type", 0);
        config.start = dwordOf(data, path, "Start", StartDemand);
        config.errorControl = dwordOf(data, path, "ErrorControl", 1);
        config.imagePath = stringOf(data, path, "ImagePath");
        config.displayName = stringOf(data, path, "DisplayName");
        // Type 0 means dwordOf fell back, that is, the key has no DWORD Type value.
        if (config.type == 0) {
            return std::nullopt; // a key without a service in it (an Options key's parent)
        }
        return config;
    }
    return std::nullopt;
}

// Must be called under m_lock. Creates an entry the first time a key is seen, so even a query or
// setStatus on an unknown key leaves one behind. Entries live in unique_ptrs and are not erased
// here, so a returned reference stays valid across later insertions.
ServiceRuntime& ServiceManager::runtime(const std::string& key) {
    auto& slot = m_runtime[key];
    if (!slot) {
        slot = std::make_unique<ServiceRuntime>();
        slot->key = key;
    }
    return *slot;
}

// The name becomes one registry path component, so an empty name or one with either slash is
// rejected before anything is written.
uint32_t ServiceManager::create(const ServiceConfig& config) {
    if (config.name.empty() || config.name.find('\\') != std::string::npos ||
        config.name.find('/') != std::string::npos) {
        return WinError::InvalidName;
    }
    std::string key = upper(config.name);
    std::lock_guard lock(m_lock);
    auto it = m_runtime.find(key);
    // A service marked for delete keeps its registry key until it stops, so a new service of the
    // same name must wait for that.
    if (it != m_runtime.end() && it->second->markedForDelete) {
        return WinError::ServiceMarkedForDelete;
    }
    bool exists = false;
    std::string path = std::string(ServicesKey) + "\\" + config.name;
    NTSTATUS status = Kernel::machineRegistry().update([&](Kernel::RegistryData& data) {
        for (const std::string& name : data.subkeys(ServicesKey)) {
            // Only a subkey carrying a Type value counts as an existing service, the same test
            // readConfig applies; a bare subkey of the same name gets its values written into it.
            if (upper(name) == key && data.value(std::string(ServicesKey) + "\\" + name, "Type")) {
                exists = true;
                // Returning from the lambda here writes nothing for the new service.
                return;
            }
        }
        data.setValue(path, "Type", Kernel::RegistryValue::dword(config.type));
        data.setValue(path, "Start", Kernel::RegistryValue::dword(config.start));
        data.setValue(path, "ErrorControl", Kernel::RegistryValue::dword(config.errorControl));
        auto image = Kernel::RegistryValue::string(config.imagePath);
        image.type = REG_EXPAND_SZ;
        data.setValue(path, "ImagePath", image);
        data.setValue(path, "DisplayName",
                      Kernel::RegistryValue::string(
                          config.displayName.empty() ? config.name : config.displayName));
    });
    // Any failure of the registry update is reported as access denied.
    if (!NT_SUCCESS(status)) {
        return WinError::AccessDenied;
    }
    if (exists) {
        return WinError::ServiceExists;
    }
    logLine("service %s created (type %u, start %u)", config.name.c_str(), config.type,
            config.start);
    return 0;
}

// key is filled even when the service does not exist.
uint32_t ServiceManager::open(const std::string& name, std::string& key) {
    key = upper(name);
    return readConfig(key) ? 0 : WinError::ServiceDoesNotExist;
}

uint32_t ServiceManager::start(const std::string& key) {
    std::unique_lock lock(m_lock);
    return startLocked(lock, key);
}

// The caller holds lock. The waits below release it, so any state checked before a wait must be
// checked again after it. Checks run in order: exists, not disabled, not marked for delete,
// currently stopped.
uint32_t ServiceManager::startLocked(std::unique_lock<std::mutex>& lock, const std::string& key) {
    auto config = readConfig(key);
    if (!config) {
        return WinError::ServiceDoesNotExist;
    }
    if (config->start == StartDisabled) {
        return WinError::ServiceDisabled;
    }
    ServiceRuntime& service = runtime(key);
    if (service.markedForDelete) {
        return WinError::ServiceMarkedForDelete;
    }
    if (service.status.state != StateStopped) {
        return WinError::ServiceAlreadyRunning;
    }
    if (service.pid != 0) {
        // It said it stopped and its process is on its way out: a new start waits for that.
        pid_t old = service.pid;
        // Waits up to 5 s for pid to change from the old process; if it does not, the process is
        // killed.
        if (!service.changed.wait_for(lock, std::chrono::seconds(5),
                                      [&] { return service.pid != old; })) {
            ::kill(old, SIGKILL);
            // This wait has no timeout: it relies on pid changing once the killed process has
            // gone.
            service.changed.wait(lock, [&] { return service.pid != old; });
        }
        // While the lock was released, another start may have run, so the state is checked again.
        if (service.status.state != StateStopped || service.pid != 0) {
            return WinError::ServiceAlreadyRunning;
        }
    }
    // Driver types are loaded into the host; every other type gets a process of its own.
    uint32_t error =
        isDriver(config->type) ? loadDriver(service, *config) : spawn(lock, service, *config);
    logLine("service %s start: error %u", config->name.c_str(), error);
    return error;
}

// A service whose registry key is gone can still be controlled while it runs. A stopped service is
// reported with its last status and ServiceNotActive.
uint32_t ServiceManager::control(const std::string& key, uint32_t code, ServiceStatus& status) {
    std::unique_lock lock(m_lock);
    auto config = readConfig(key);
    ServiceRuntime& service = runtime(key);
    if (!config && service.status.state == StateStopped) {
        return WinError::ServiceDoesNotExist;
    }
    if (service.status.state == StateStopped) {
        status = service.status;
        return WinError::ServiceNotActive;
    }
    if (service.driver) {
        // Drivers take only stop and interrogate; interrogate just copies the status below.
        if (code != ControlStop && code != ControlInterrogate) {
            return WinError::InvalidServiceControl;
        }
        if (code == ControlStop) {
            for (DEVICE_OBJECT* d = service.driver->DeviceObject; d; d = d->NextDevice) {
                const int32_t own = m_ownHandles ? m_ownHandles(d) : 0;
                // Handles the host holds itself are subtracted: with own = 1, a device with 2 open
                // handles blocks the stop, and one with 1 does not.
                if (d->Bookkeeping.openHandles > own) {
                    return WinError::ServiceCannotAcceptCtrl; // in use: not unloaded under it
                }
            }
            unloadDriver(service);
            // unloadDriver leaves driver set when it could not unload it.
            if (service.driver) {
                return WinError::InvalidServiceControl; // no unload routine
            }
            stoppedLocked(service);
        }
        status = service.status;
        return 0;
    }
    if (!service.dispatcherConnected) {
        return WinError::ServiceCannotAcceptCtrl;
    }
    if (code == ControlStop && !(service.status.controlsAccepted & AcceptStop)) {
        return WinError::InvalidServiceControl;
    }
    // Codes 2 and 3 need the service to have announced AcceptPauseContinue through setStatus.
    if ((code == 2 || code == 3) && !(service.status.controlsAccepted & AcceptPauseContinue)) {
        return WinError::InvalidServiceControl;
    }
    service.controls.push_back(code);
    // The ticket is this control's position in the queue count. With two controls queued before
    // it, the ticket is 3, and the wait ends once controlsHandled reaches 3.
    uint64_t ticket = ++service.controlsQueued;
    service.changed.notify_all();
    // Also ends if the dispatcher disconnects; that case returns 0 with the last status. After 30
    // s the status is still copied out, with ServiceRequestTimeout.
    bool handled = service.changed.wait_for(lock, std::chrono::seconds(30), [&] {
        return service.controlsHandled >= ticket || !service.dispatcherConnected;
    });
    status = service.status;
    return handled ? 0 : WinError::ServiceRequestTimeout;
}

// Marks the service only. The registry key is deleted at once if there is no state or process
// left, and otherwise by stoppedLocked once the service stops. A second remove returns
// ServiceMarkedForDelete.
uint32_t ServiceManager::remove(const std::string& key) {
    std::lock_guard lock(m_lock);
    if (!readConfig(key)) {
        return WinError::ServiceDoesNotExist;
    }
    ServiceRuntime& service = runtime(key);
    if (service.markedForDelete) {
        return WinError::ServiceMarkedForDelete;
    }
    service.markedForDelete = true;
    if (service.status.state == StateStopped && service.pid == 0) {
        stoppedLocked(service);
    }
    return 0;
}

// A service that is running, or whose process still exists, is answered from runtime state without
// reading the registry. Otherwise the registry decides whether it exists, and the stored or
// default status gets its type from the configuration when none was reported.
uint32_t ServiceManager::query(const std::string& key, ServiceStatus& status) {
    std::lock_guard lock(m_lock);
    auto it = m_runtime.find(key);
    if (it != m_runtime.end() && (it->second->status.state != StateStopped || it->second->pid)) {
        status = it->second->status;
        return 0;
    }
    auto config = readConfig(key);
    if (!config) {
        return WinError::ServiceDoesNotExist;
    }
    status = it != m_runtime.end() ? it->second->status : ServiceStatus{};
    status.type = status.type ? status.type : config->type;
    return 0;
}

// Called under m_lock. Clears controlsAccepted so no further control passes the accept checks, and
// wakes every waiter on the service. The delete happens only once no process remains. The mark is
// then cleared so create can reuse the name.
void ServiceManager::stoppedLocked(ServiceRuntime& service) {
    service.status.state = StateStopped;
    service.status.controlsAccepted = 0;
    service.changed.notify_all();
    if (service.markedForDelete && service.pid == 0) {
        deleteFromDatabase(service.key);
        service.markedForDelete = false;
    }
}

// Deletes every subkey whose name matches case-insensitively. The result of the update is not
// checked.
void ServiceManager::deleteFromDatabase(const std::string& key) {
    Kernel::machineRegistry().update([&](Kernel::RegistryData& data) {
        for (const std::string& name : data.subkeys(ServicesKey)) {
            if (upper(name) == key) {
                data.deleteKey(std::string(ServicesKey) + "\\" + name);
            }
        }
    });
    logLine("service %s deleted", key.c_str());
}

// Needs an existing runtime entry, a nonzero token equal to the stored one, and no dispatcher
// already connected. Zeroing the token makes a second connect with the same value fail, because
// token 0 is always refused.
uint32_t ServiceManager::connectDispatcher(const std::string& name, uint64_t token, pid_t pid,
                                           std::string& key) {
    key = upper(name);
    std::lock_guard lock(m_lock);
    auto it = m_runtime.find(key);
    if (it == m_runtime.end() || token == 0 || it->second->token != token ||
        it->second->dispatcherConnected) {
        return WinError::FailedServiceControllerConnect;
    }
    ServiceRuntime& service = *it->second;
    service.dispatcherConnected = true;
    service.token = 0; // used once
    logLine("service %s: dispatcher of pid %d connected", name.c_str(), int(pid));
    service.changed.notify_all();
    return 0;
}

// Counting everything sent so far as handled is what releases control() callers whose ticket is at
// or below controlsSent. The wait runs in 100 ms slices so cancelled is polled. Timeout is
// returned at the deadline or on cancel; timeoutMs 0 returns at once unless a control is already
// queued.
uint32_t ServiceManager::nextControl(const std::string& key, uint32_t timeoutMs, uint32_t& control,
                                     const std::function<bool()>& cancelled) {
    std::unique_lock lock(m_lock);
    ServiceRuntime& service = runtime(key);
    // Coming back for the next control means the previous ones were handled.
    service.controlsHandled = service.controlsSent;
    service.changed.notify_all();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (service.controls.empty()) {
        if (std::chrono::steady_clock::now() >= deadline || (cancelled && cancelled())) {
            return WinError::Timeout;
        }
        service.changed.wait_for(lock, std::chrono::milliseconds(100));
    }
    control = service.controls.front();
    service.controls.pop_front();
    ++service.controlsSent;
    return 0;
}

// Only states 1 through 7 are accepted. The whole status is stored, including controlsAccepted,
// which gates the stop and pause checks in control().
uint32_t ServiceManager::setStatus(const std::string& key, const ServiceStatus& status) {
    std::lock_guard lock(m_lock);
    ServiceRuntime& service = runtime(key);
    if (status.state < StateStopped || status.state > 7) {
        return WinError::InvalidParameter;
    }
    service.status = status;
    service.changed.notify_all();
    return 0;
}

// Clearing the queue keeps stale controls from reaching a later dispatcher. The notify lets
// waiting control() calls see the disconnect.
void ServiceManager::dispatcherGone(const std::string& key) {
    std::lock_guard lock(m_lock);
    auto it = m_runtime.find(key);
    if (it != m_runtime.end()) {
        it->second->dispatcherConnected = false;
        it->second->controls.clear();
        it->second->changed.notify_all();
    }
}

// A failed registry read is not checked. readConfig rereads the registry for each name. A driver
// with an automatic start is classed with the automatic services, and a driver with a demand start
// is not started at all.
void ServiceManager::boot() {
    Kernel::RegistryData data;
    Kernel::machineRegistry().read(data);
    std::vector<std::string> drivers;
    std::vector<std::string> automatic;
    for (const std::string& name : data.subkeys(ServicesKey)) {
        auto config = readConfig(upper(name));
        if (!config) {
            continue;
        }
        if (isDriver(config->type) && config->start <= StartSystem) {
            drivers.push_back(upper(name));
        } else if (config->start == StartAutomatic) {
            automatic.push_back(upper(name));
        }
    }
    // Every listed driver is started before any automatic service; errors from start are ignored.
    for (const auto& list : {drivers, automatic}) {
        for (const std::string& key : list) {
            start(key);
        }
    }
}

// Setting m_shuttingDown and notifying m_shutdownWake ends any pending restart pause. Only
// services with a connected dispatcher that accept stop get a stop control; the rest just wait out
// the deadline.
void ServiceManager::stopServices() {
    std::vector<pid_t> children;
    {
        std::unique_lock lock(m_lock);
        m_shuttingDown = true;
        m_shutdownWake.notify_all();
        for (auto& [key, service] : m_runtime) {
            if (service->pid == 0) {
                continue;
            }
            children.push_back(service->pid);
            if (service->dispatcherConnected && (service->status.controlsAccepted & AcceptStop)) {
                service->controls.push_back(ControlStop);
                service->changed.notify_all();
            }
        }
        // Each service gets a few seconds to stop by itself.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (auto& [key, service] : m_runtime) {
            ServiceRuntime* s = service.get();
            // The 5 s deadline is shared, so each later service waits only for what remains of it.
            s->changed.wait_until(lock, deadline, [s] { return s->pid == 0; });
            if (s->pid != 0) {
                logLine("service %s did not stop: killed", key.c_str());
                ::kill(s->pid, SIGKILL);
            }
        }
    }
    // The watcher threads are joined after the lock has been released.
    for (auto& watcher : m_watchers) {
        watcher.join();
    }
    m_watchers.clear();
}

} // namespace Host
