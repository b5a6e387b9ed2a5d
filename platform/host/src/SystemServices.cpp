#include "SystemServices.h"

#include "ServiceManager.h"
#include "kernel/Registry.h"

namespace Host {

SystemServices::SystemServices(HostContext& host) : m_host(host) {
    // The kernel layer's registry calls and the service database use this instance's hive.
    Kernel::setStateDirectory(host.config.stateDir);
    m_services = std::make_unique<ServiceManager>(host.config);
    m_host.services = m_services.get();
}

SystemServices::~SystemServices() {
    unloadDrivers();
    m_host.services = nullptr;
}

void SystemServices::boot() {
    m_services->boot();
}
void SystemServices::stopServices() {
    m_services->stopServices();
}
void SystemServices::unloadDrivers() {
    m_services->unloadDrivers();
}

} // namespace Host
