/*
 * Keeps a registry of device-event callbacks keyed by increasing ids. reportDeviceEvent calls
 * every registered callback in id order while holding the lock shared. Adding and removing take
 * the lock exclusively, so a removal returns only after running calls finish. Callbacks must not
 * add or remove listeners from inside a call. IoReportMediaChange maps its arrival flag to a media
 * arrival or removal event.
 */
#include "kernel/DeviceEvents.h"

#include <map>
#include <mutex>
#include <shared_mutex>

namespace Kernel {

namespace {

struct Listeners {
    // Held shared while listeners run, so a removal waits for a running call.
    std::shared_mutex lock;
    std::map<uint64_t, DeviceEventListener> byId;
    // Ids start at 1 and only grow, so an id is never handed out twice.
    uint64_t nextId = 1;
};

Listeners& listeners() {
    static Listeners all;
    return all;
}

} // namespace

uint64_t addDeviceEventListener(DeviceEventListener listener) {
    Listeners& all = listeners();
    std::unique_lock lock(all.lock);
    const uint64_t id = all.nextId++;
    all.byId.emplace(id, std::move(listener));
    return id;
}

void removeDeviceEventListener(uint64_t id) {
    Listeners& all = listeners();
    std::unique_lock lock(all.lock);
    all.byId.erase(id);
}

void reportDeviceEvent(DEVICE_OBJECT* device, DeviceEvent event) {
    // A null device is dropped before any listener sees it.
    if (device == nullptr)
        return;
    Listeners& all = listeners();
    std::shared_lock lock(all.lock);
    for (const auto& [id, listener] : all.byId)
        listener(device, event);
}

} // namespace Kernel

void IoReportMediaChange(DEVICE_OBJECT* device, BOOLEAN arrived) {
    Kernel::reportDeviceEvent(device,
                              arrived ? DeviceEvent::MediaArrival : DeviceEvent::MediaRemoval);
}
