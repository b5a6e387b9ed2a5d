// Everything a request handler may reach: the instance's settings and its managers.
#pragma once

#include "ClientIdentity.h"
#include "ExclusiveDevices.h"
#include "HostConfig.h"
#include "ObjectManager.h"
#include "WindowRegistry.h"

#include <atomic>
#include <memory>

namespace Host {

class ServiceManager;
namespace Disks {
class DiskSystem;
}

struct HostContext {
    explicit HostContext(const HostConfig& settings)
        : config(settings), access(settings.groupId), objects(access), windows(access) {}

    HostConfig config;
    AccessPolicy access;
    ObjectManager objects;
    WindowRegistry windows;
    ExclusiveDevices exclusiveDevices;
    ServiceManager* services = nullptr; // null until the service database is open
    Disks::DiskSystem* disks = nullptr;  // volumes, letters, formatter
    std::atomic<bool> stopping{false};
};

} // namespace Host
