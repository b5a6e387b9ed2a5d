// The device framework: one object per device, living in the device's extension, with one
// handler per kind of request.
#pragma once

#include "OwnedString.h"
#include "WideText.h"

#include "kernel/Kernel.h"

#include <cstdint>

namespace Driver {

// Device names and links are formatted into buffers of this many wide characters.
constexpr size_t DeviceNameCapacity = 128;
using DeviceName = WideText<DeviceNameCapacity>;

class DeviceBase {
public:
    // Copies both names and clears the device's initialising flag.
    DeviceBase(DEVICE_OBJECT* device, const UNICODE_STRING& deviceName,
               const UNICODE_STRING& linkName);
    // Removes the link and releases the names. The object lives in the device extension,
    // so the device itself goes only after the whole object is destroyed: see destroy.
    virtual ~DeviceBase();
    // Runs the object's destructor, then deletes its device (which frees the extension).
    static void destroy(DeviceBase* object);

    virtual NTSTATUS onCreate(IRP* irp);
    virtual NTSTATUS onCleanup(IRP* irp);
    virtual NTSTATUS onClose(IRP* irp);
    virtual NTSTATUS onDeviceControl(IRP* irp);
    virtual NTSTATUS onFlush(IRP* irp);
    virtual NTSTATUS onInternalDeviceControl(IRP* irp);
    virtual NTSTATUS onShutdown(IRP* irp);
    virtual NTSTATUS onSystemControl(IRP* irp);
    virtual NTSTATUS onReadWrite(IRP* irp);
    virtual NTSTATUS onRead(IRP* irp);
    virtual NTSTATUS onWrite(IRP* irp);

    DeviceBase(const DeviceBase&) = delete;
    DeviceBase& operator=(const DeviceBase&) = delete;

    DEVICE_OBJECT* deviceObject() const { return m_device; }
    const OwnedString& deviceName() const { return m_deviceName; }
    const OwnedString& linkName() const { return m_linkName; }
    // False when a name could not be copied; such a device is unusable.
    bool constructed() const { return !m_deviceName.empty() && !m_linkName.empty(); }

    // Sets the status, completes with no priority boost and returns the status.
    static NTSTATUS complete(IRP* irp, NTSTATUS status);
    static NTSTATUS complete(IRP* irp, NTSTATUS status, uintptr_t information);

private:
    DEVICE_OBJECT* m_device;
    OwnedString m_deviceName;
    OwnedString m_linkName;
};

// A device made by createDevice, with the names it was given.
struct CreatedDevice {
    DEVICE_OBJECT* device = nullptr;
    DeviceName name;
    DeviceName link;
};

// Creates the device "\Device\<name>" and its link "\??\<name>"; returns the extension for
// the caller to construct its object in, or null with a status (names that would not fit
// their buffers are refused).
void* createDevice(DRIVER_OBJECT* driver, uint32_t extensionSize, const WCHAR* name,
                   uint32_t deviceType, uint32_t characteristics, uint32_t flags,
                   CreatedDevice& created, NTSTATUS& status);

} // namespace Driver
