#include "SystemServices.h"

namespace Host {

class IoBridge {};
class ServiceManager {};

SystemServices::SystemServices(HostContext& host) : m_host(host) {}
SystemServices::~SystemServices() = default;
void SystemServices::boot() {}
void SystemServices::shutdown() {}

} // namespace Host
