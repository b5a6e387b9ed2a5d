/*
 * Makes sure the driver's control device can be opened, starting or registering the kernel driver
 * service through the service control manager when it cannot. prepareDriver tries the device
 * first, then a service start, then registration followed by a second start. It finally judges
 * success only by whether the device opens. Each helper opens and closes its own manager and
 * service handles.
 */
#include "DriverPreparation.h"

#include "DriverVolumes.h"
#include "win32/Handles.h"
#include "win32/Services.h"

namespace PelkService {

bool driverControlOpens(const tDriverSettings& settings) {
    // A program holding the device for a request while the service starts must not make the
    // service give up.
    HANDLE control = CDriverVolumes::openDeviceWaiting(settings.controlDevicePath(),
                                                       CDriverVolumes::HeldDeviceWaitMs);
    if (control == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(control);
    return true;
}

bool startDriverService(const tDriverSettings& settings) {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) {
        return false;
    }
    bool started = false;
    if (SC_HANDLE service =
            OpenServiceA(manager, settings.serviceName.c_str(), SERVICE_ALL_ACCESS)) {
        started = StartServiceA(service, 0, nullptr);
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return started;
}

bool registerDriverService(const tDriverSettings& settings) {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) {
        return false;
    }
    std::string binary = settings.binaryPath();
    // Registered as a kernel driver started at system start, with the service name as display name
    // and the binary from binaryPath(), "system32\drivers\PelkDrive.sys" for the default name.
    SC_HANDLE service = CreateServiceA(
        manager, settings.serviceName.c_str(), settings.serviceName.c_str(), SERVICE_ALL_ACCESS,
        SERVICE_KERNEL_DRIVER, SERVICE_SYSTEM_START, SERVICE_ERROR_NORMAL, binary.c_str(), nullptr,
        nullptr, nullptr, nullptr, nullptr);
    if (service) {
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return service != nullptr;
}

bool prepareDriver(const tDriverSettings& settings) {
    if (driverControlOpens(settings)) {
        return true;
    }
    // Registration is tried only after a failed start, and the second start only after
    // registration succeeds. Creating a service that already exists fails, so a registered service
    // that will not start goes straight to the final check.
    if (!startDriverService(settings) && registerDriverService(settings)) {
        startDriverService(settings);
    }
    return driverControlOpens(settings);
}

} // namespace PelkService
