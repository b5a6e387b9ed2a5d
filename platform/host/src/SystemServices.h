// What the host runs besides the object manager: the service control manager, with the
// drivers it loads into the kernel layer. boot() is the host's start-up (system-start drivers,
// automatic services); stopServices() runs while clients can still connect (services get their
// stop control), unloadDrivers() once every client is gone.
#pragma once

#include "HostContext.h"

#include <memory>

namespace Host {

class SystemServices final {
public:
    explicit SystemServices(HostContext& host);
    ~SystemServices();
    void boot();
    void stopServices();
    void unloadDrivers();

private:
    HostContext& m_host;
    std::unique_ptr<ServiceManager> m_services;
};

} // namespace Host
