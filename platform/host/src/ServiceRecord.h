// Services as the host knows them: their configuration (from the machine registry) and the
// state of the ones it has started.
#pragma once

#include "HostObject.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <sys/types.h>

struct DRIVER_OBJECT;

namespace Host {

constexpr uint32_t ServiceKernelDriver = 0x1;
constexpr uint32_t ServiceFileSystemDriver = 0x2;
constexpr uint32_t ServiceOwnProcess = 0x10;
constexpr uint32_t ServiceShareProcess = 0x20;

constexpr uint32_t StartBoot = 0;
constexpr uint32_t StartSystem = 1;
constexpr uint32_t StartAutomatic = 2;
constexpr uint32_t StartDemand = 3;
constexpr uint32_t StartDisabled = 4;

constexpr uint32_t StateStopped = 1;
constexpr uint32_t StateStartPending = 2;
constexpr uint32_t StateStopPending = 3;
constexpr uint32_t StateRunning = 4;

constexpr uint32_t ControlStop = 1;
constexpr uint32_t ControlInterrogate = 4;
constexpr uint32_t AcceptStop = 1;
constexpr uint32_t AcceptPauseContinue = 2;

struct ServiceConfig {
    std::string name; // as stored
    uint32_t type = 0;
    uint32_t start = StartDemand;
    uint32_t errorControl = 1;
    std::string imagePath;
    std::string displayName;
};

struct ServiceStatus {
    uint32_t type = 0;
    uint32_t state = StateStopped;
    uint32_t controlsAccepted = 0;
    uint32_t win32ExitCode = 0;
    uint32_t serviceExitCode = 0;
    uint32_t checkPoint = 0;
    uint32_t waitHint = 0;
};

// The runtime side of one service; guarded by the service manager's lock.
struct ServiceRuntime {
    std::string key; // upper-cased name
    ServiceStatus status;
    bool markedForDelete = false;
    // Kernel drivers.
    void* module = nullptr;
    DRIVER_OBJECT* driver = nullptr;
    // Own-process services.
    pid_t pid = 0;
    uint64_t token = 0;
    bool dispatcherConnected = false;
    std::deque<uint32_t> controls;
    std::chrono::steady_clock::time_point startedAt;
    unsigned deathsInARow = 0;
    uint64_t controlsSent = 0;    // taken by the dispatcher
    uint64_t controlsHandled = 0; // the dispatcher came back for the next one
    uint64_t controlsQueued = 0;
    std::condition_variable changed;
};

// Handles the service calls hand out.
class ScManagerHandle final : public HostObject {
public:
    ScManagerHandle(uid_t owner, bool mayChange)
        : HostObject(ObjectKind::ScManager, owner), mayChange(mayChange) {}
    const bool mayChange;
};

class ServiceHandle final : public HostObject {
public:
    ServiceHandle(uid_t owner, std::string key, bool mayChange)
        : HostObject(ObjectKind::Service, owner), key(std::move(key)), mayChange(mayChange) {}
    const std::string key;
    const bool mayChange;
};

class ServiceManager;

// The connection of a running own-process service's dispatcher.
class DispatcherHandle final : public HostObject {
public:
    DispatcherHandle(uid_t owner, ServiceManager& manager, std::string key)
        : HostObject(ObjectKind::Dispatcher, owner), manager(manager), key(std::move(key)) {}
    ~DispatcherHandle() override;
    ServiceManager& manager;
    const std::string key;
};

} // namespace Host
