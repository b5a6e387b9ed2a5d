// The service calls: manager and service handles for programs, dispatcher calls for services.
#include "Call.h"
#include "ServiceManager.h"
#include "host/ErrorCodes.h"

#include <cstring>

namespace Host {

using HostProtocol::argsOf;
using HostProtocol::CreateServiceArgs;
using HostProtocol::Op;
using HostProtocol::ServiceStatusArgs;
using HostProtocol::ValueArgs;

namespace {

// Puts the seven status fields in reply values 0 to 6, in this order. Control and query replies
// fill them even when the call fails.
void putStatus(Call& call, const ServiceStatus& s) {
    uint64_t* v = call.reply.values;
    v[0] = s.type;
    v[1] = s.state;
    v[2] = s.controlsAccepted;
    v[3] = s.win32ExitCode;
    v[4] = s.serviceExitCode;
    v[5] = s.checkPoint;
    v[6] = s.waitHint;
}

// Zero means success. Any other value becomes the call's error.
void result(Call& call, uint32_t error) {
    error ? call.fail(error) : call.succeed();
}

// Changing services is for root only.
bool privileged(Call& call) {
    // The AccessDenied reply is already set here, so callers only return.
    if (!call.host.access.isPrivileged(call.who())) {
        call.fail(WinError::AccessDenied);
        return false;
    }
    return true;
}

void serviceCall(Call& call, ServiceManager& scm) {
    const auto& r = call.request;
    // When no service object is found, the function returns without setting anything more here.
    auto service = call.object<ServiceHandle>(ObjectKind::Service);
    if (!service) {
        return;
    }
    ServiceStatus status;
    switch (static_cast<Op>(r.op)) {
    case Op::StartService:
        if (privileged(call)) {
            result(call, scm.start(service->key));
        }
        return;
    case Op::ControlService: {
        const auto control = static_cast<uint32_t>(argsOf<ValueArgs>(r).value);
        // Interrogate is open to any holder of the service handle. Every other control needs a
        // privileged caller.
        if (control != ControlInterrogate && !privileged(call)) {
            return;
        }
        uint32_t error = scm.control(service->key, control, status);
        putStatus(call, status);
        result(call, error);
        return;
    }
    case Op::DeleteService:
        if (privileged(call)) {
            result(call, scm.remove(service->key));
        }
        return;
    case Op::QueryServiceStatus: {
        uint32_t error = scm.query(service->key, status);
        putStatus(call, status);
        result(call, error);
        return;
    }
    default:
        call.fail(WinError::InvalidFunction);
    }
}

void dispatcherCall(Call& call, ServiceManager& scm) {
    const auto& r = call.request;
    auto dispatcher = call.object<DispatcherHandle>(ObjectKind::Dispatcher);
    if (!dispatcher) {
        return;
    }
    if (static_cast<Op>(r.op) == Op::GetServiceControl) {
        // The request's value and the call's cancel check go to nextControl, which fills
        // `control`. The control is returned even beside an error.
        uint32_t control = 0;
        uint32_t error =
            scm.nextControl(dispatcher->key, static_cast<uint32_t>(argsOf<ValueArgs>(r).value),
                            control, call.cancelCheck());
        call.reply.values[0] = control;
        result(call, error);
        return;
    }
    // Only SetServiceStatus reaches this point, because handleServiceRequest sends nothing else
    // here besides GetServiceControl. Each argument is narrowed to 32 bits.
    ServiceStatus s;
    const auto a = argsOf<ServiceStatusArgs>(r);
    s.type = static_cast<uint32_t>(a.type);
    s.state = static_cast<uint32_t>(a.state);
    s.controlsAccepted = static_cast<uint32_t>(a.controlsAccepted);
    s.win32ExitCode = static_cast<uint32_t>(a.win32ExitCode);
    s.serviceExitCode = static_cast<uint32_t>(a.serviceExitCode);
    s.checkPoint = static_cast<uint32_t>(a.checkPoint);
    s.waitHint = static_cast<uint32_t>(a.waitHint);
    result(call, scm.setStatus(dispatcher->key, s));
}

} // namespace

void handleServiceRequest(Call& call) {
    ServiceManager* scm = call.host.services;
    // With no service manager, every service operation fails the same way.
    if (!scm) {
        call.fail(WinError::FailedServiceControllerConnect);
        return;
    }
    const auto& r = call.request;
    switch (static_cast<Op>(r.op)) {
    case Op::OpenScManager: {
        // The manager handle records the caller's uid and privilege. OpenService later passes that
        // privilege on to service handles as their right to change the service.
        auto manager = std::make_shared<ScManagerHandle>(call.who().uid,
                                                         call.host.access.isPrivileged(call.who()));
        call.reply.handle = call.session.handles().insert(manager);
        call.succeed();
        return;
    }
    case Op::CreateService: {
        auto manager = call.object<ScManagerHandle>(ObjectKind::ScManager);
        // Creating a service needs both a manager handle and a privileged caller.
        if (!manager || !privileged(call)) {
            return;
        }
        ServiceConfig config;
        config.name = call.name;
        const auto a = argsOf<CreateServiceArgs>(r);
        config.type = static_cast<uint32_t>(a.type);
        config.start = static_cast<uint32_t>(a.start);
        config.errorControl = static_cast<uint32_t>(a.errorControl);
        // The data holds the image path, a NUL, then the display name. The display name is cut at
        // its first NUL, so "a.sys\0Disk\0" gives "a.sys" and "Disk".
        size_t split = call.data.find('\0');
        config.imagePath = call.data.substr(0, split);
        if (split != std::string::npos) {
            config.displayName = call.data.substr(split + 1);
            config.displayName.resize(std::strlen(config.displayName.c_str()));
        }
        if (uint32_t error = scm->create(config)) {
            call.fail(error);
            return;
        }
        std::string key;
        // The new service's key comes from opening it by name. Its handle is created with the
        // right to change it.
        scm->open(config.name, key);
        call.reply.handle = call.session.handles().insert(
            std::make_shared<ServiceHandle>(call.who().uid, key, true));
        call.succeed();
        return;
    }
    case Op::OpenService: {
        auto manager = call.object<ScManagerHandle>(ObjectKind::ScManager);
        if (!manager) {
            return;
        }
        std::string key;
        if (uint32_t error = scm->open(call.name, key)) {
            call.fail(error);
            return;
        }
        call.reply.handle = call.session.handles().insert(
            std::make_shared<ServiceHandle>(call.who().uid, key, manager->mayChange));
        call.succeed();
        return;
    }
    case Op::StartService:
    case Op::ControlService:
    case Op::DeleteService:
    case Op::QueryServiceStatus:
        serviceCall(call, *scm);
        return;
    case Op::ConnectDispatcher: {
        std::string key;
        // The request's value and the caller's pid go to connectDispatcher, which yields the
        // service key that the dispatcher handle keeps.
        if (uint32_t error = scm->connectDispatcher(call.name, argsOf<ValueArgs>(r).value,
                                                    call.who().pid, key)) {
            call.fail(error);
            return;
        }
        call.reply.handle = call.session.handles().insert(
            std::make_shared<DispatcherHandle>(call.who().uid, *scm, key));
        call.succeed();
        return;
    }
    case Op::GetServiceControl:
    case Op::SetServiceStatus:
        dispatcherCall(call, *scm);
        return;
    default:
        call.fail(WinError::InvalidFunction);
    }
}

} // namespace Host
