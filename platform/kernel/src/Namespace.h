// The object namespace's internals shared by device creation and the I/O manager.
#pragma once

#include "kernel/Objects.h"

#include <mutex>
#include <vector>

namespace Kernel {

// Guards the namespace, every driver's device list and the devices' bookkeeping.
std::mutex& namespaceLock();
// Under the lock: the device a name leads to, following links.
DEVICE_OBJECT* resolveDeviceLocked(std::u16string_view name);
// Under the lock: drops one open handle; frees a deleted device with the last one.
void releaseDeviceHandleLocked(DEVICE_OBJECT* device);
// Removes the links that lead to one of the driver's devices; returns their names.
std::vector<std::u16string> removeLinksToDriver(DRIVER_OBJECT* driver);

} // namespace Kernel
