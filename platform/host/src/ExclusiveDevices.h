// The open handles of exclusive devices, so that an open refused because another client holds
// the device can take it back from a holder with no request running (see DeviceFile).
#pragma once

#include "DeviceFile.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Host {

class ExclusiveDevices final {
public:
    void add(const std::shared_ptr<DeviceFile>& file);
    // Opens `name` as `caller`; while an exclusive device is refused, idle holders give it up
    // and the open is tried again, up to `waitMs` for one that is busy with a request.
    NTSTATUS open(const std::u16string& name, const Kernel::CallerContext& caller,
                  Kernel::FileHandle& out, const std::function<bool()>& cancelled,
                  const DeviceFile* self = nullptr, unsigned waitMs = 5000);

    // A holder keeps the device while it uses it: between requests less than Rest apart,
    // within Lease of opening it.
    static constexpr std::chrono::milliseconds Rest{300};
    static constexpr std::chrono::milliseconds Lease{2000};

private:
    enum class Held { None, Busy, TakenBack };
    Held takeBackIdle(const DeviceFile* self);

    std::mutex m_lock;
    std::vector<std::weak_ptr<DeviceFile>> m_files;
};

} // namespace Host
