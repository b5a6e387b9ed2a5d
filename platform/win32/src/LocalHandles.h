// What the client keeps beside a host handle: a section's descriptor, a device file's
// position. Forgotten on CloseHandle and in a forked child.
#pragma once

#include <cstdint>
#include <optional>

namespace Win32Client {

struct LocalHandleInfo {
    int sectionFd = -1;
    uint64_t sectionSize = 0;
    uint64_t filePosition = 0;
    bool isFile = false;
};

namespace LocalHandles {
void remember(uint64_t handle, const LocalHandleInfo& info);
std::optional<LocalHandleInfo> find(uint64_t handle);
void setFilePosition(uint64_t handle, uint64_t position);
void forget(uint64_t handle);
} // namespace LocalHandles

} // namespace Win32Client
