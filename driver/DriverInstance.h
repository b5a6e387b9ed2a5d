// The driver-wide object: creates the devices at load and routes every request to the
// object in the device's extension.
#pragma once

#include "kernel/Kernel.h"

namespace Driver {

class ControlDevice;

class DriverInstance {
public:
    explicit DriverInstance(DRIVER_OBJECT* driver) : m_driver(driver) {}
    // Destroys every device of the driver.
    virtual ~DriverInstance();
    virtual NTSTATUS start(const UNICODE_STRING* registryPath);
    virtual void stop() {}
    virtual NTSTATUS dispatch(DEVICE_OBJECT* device, IRP* irp);

    DriverInstance(const DriverInstance&) = delete;
    DriverInstance& operator=(const DriverInstance&) = delete;

    DRIVER_OBJECT* driverObject() const { return m_driver; }

private:
    NTSTATUS createControl(const UNICODE_STRING* registryPath);
    NTSTATUS createVolumes(const UNICODE_STRING* registryPath);

    DRIVER_OBJECT* m_driver;
    ControlDevice* m_control = nullptr;
};

// The one instance while the driver is loaded.
extern DriverInstance* driverInstance;

} // namespace Driver
