// The handles of one client process. Values are multiples of 4 starting at 4, as user code
// expects of real handles; 0 is never a handle.
#pragma once

#include "HostObject.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Host {

class HandleTable final {
public:
    uint64_t insert(std::shared_ptr<HostObject> object);
    std::shared_ptr<HostObject> get(uint64_t handle) const;
    std::shared_ptr<HostObject> remove(uint64_t handle);
    // Everything, for closing at process end (objects are released outside the table's lock).
    std::vector<std::shared_ptr<HostObject>> takeAll();
    size_t size() const;

private:
    mutable std::mutex m_lock;
    std::map<uint64_t, std::shared_ptr<HostObject>> m_handles;
    uint64_t m_next = 4;
};

} // namespace Host
