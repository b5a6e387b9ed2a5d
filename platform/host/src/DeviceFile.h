// A client's open handle to a device: the kernel layer's file handle, closed (cleanup, then
// close) when the client's last reference goes.
#pragma once

#include "HostObject.h"
#include "kernel/IoManager.h"

#include <mutex>
#include <vector>

namespace Host {

class DeviceFile final : public HostObject {
public:
    DeviceFile(uid_t owner, Kernel::FileHandle handle)
        : HostObject(ObjectKind::DeviceFile, owner), m_handle(std::move(handle)) {}

    Kernel::FileHandle& handle() { return m_handle; }

private:
    Kernel::FileHandle m_handle;
};

} // namespace Host
