// Arrivals and removals of devices and of the media in them, told to whoever watches the
// volumes (the host's disks) so that it need not look again after every request. The I/O
// manager reports devices as they are created and deleted; a driver reports its media.
// Listeners run on the reporting thread, possibly while the driver holds its own locks: they
// only take note (wake a thread of their own), never call into a driver.
#pragma once

#include "kernel/Objects.h"

#include <cstdint>
#include <functional>

enum class DeviceEvent : uint32_t { DeviceArrival, DeviceRemoval, MediaArrival, MediaRemoval };

// A driver's device got media (a volume its store) or lost it.
void IoReportMediaChange(DEVICE_OBJECT* device, BOOLEAN arrived);

namespace Kernel {

using DeviceEventListener = std::function<void(DEVICE_OBJECT* device, DeviceEvent event)>;

// The id for removeDeviceEventListener; never 0.
uint64_t addDeviceEventListener(DeviceEventListener listener);
// Returns once no call of that listener is running any more.
void removeDeviceEventListener(uint64_t id);
// For the I/O manager's own reports.
void reportDeviceEvent(DEVICE_OBJECT* device, DeviceEvent event);

} // namespace Kernel
