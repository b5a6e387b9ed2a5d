// What the host runs besides the object manager: the I/O manager bridge and the service
// control manager. boot() is the host's start-up (system and automatic services), shutdown()
// stops every service and unloads every driver.
#pragma once

#include "HostContext.h"

#include <memory>

namespace Host {

class SystemServices final {
public:
    explicit SystemServices(HostContext& host);
    ~SystemServices();
    void boot();
    void shutdown();

private:
    HostContext& m_host;
    std::unique_ptr<IoBridge> m_io;
    std::unique_ptr<ServiceManager> m_services;
};

} // namespace Host
