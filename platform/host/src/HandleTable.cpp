/*
 * Keeps one client's handles in a map guarded by m_lock. Values come from a counter that only
 * grows, so a closed handle's value is not handed out again.
 */
#include "HandleTable.h"

namespace Host {

uint64_t HandleTable::insert(std::shared_ptr<HostObject> object) {
    std::lock_guard lock(m_lock);
    uint64_t value = m_next;
    // The values run 4, 8, 12, and so on.
    m_next += 4;
    m_handles.emplace(value, std::move(object));
    return value;
}

std::shared_ptr<HostObject> HandleTable::get(uint64_t handle) const {
    std::lock_guard lock(m_lock);
    auto it = m_handles.find(handle);
    return it == m_handles.end() ? nullptr : it->second;
}

std::shared_ptr<HostObject> HandleTable::remove(uint64_t handle) {
    std::lock_guard lock(m_lock);
    auto it = m_handles.find(handle);
    if (it == m_handles.end()) {
        return nullptr;
    }
    auto object = std::move(it->second);
    m_handles.erase(it);
    return object;
}

// Moves every object out and clears the map under the lock. The caller drops the returned
// references after the lock is released.
std::vector<std::shared_ptr<HostObject>> HandleTable::takeAll() {
    std::lock_guard lock(m_lock);
    std::vector<std::shared_ptr<HostObject>> all;
    for (auto& [value, object] : m_handles) {
        all.push_back(std::move(object));
    }
    m_handles.clear();
    return all;
}

size_t HandleTable::size() const {
    std::lock_guard lock(m_lock);
    return m_handles.size();
}

} // namespace Host
