// One table for every handle the kernel layer gives out. Handle values are never reused, so a
// stale handle fails with STATUS_INVALID_HANDLE instead of reaching another object.
#include "Internal.h"
#include "kernel/Files.h"

#include <mutex>
#include <unordered_map>

namespace Kernel {
namespace {

struct Table {
    std::mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<HandleObject>> entries;
    uintptr_t next = 4;
};

Table& table() {
    static Table* instance = new Table; // lives for the whole process
    return *instance;
}

} // namespace

HANDLE insertHandle(std::shared_ptr<HandleObject> object) {
    Table& t = table();
    std::lock_guard guard(t.lock);
    const uintptr_t value = t.next;
    t.next += 4;
    t.entries.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<HandleObject> lookupHandle(HANDLE handle) {
    Table& t = table();
    std::lock_guard guard(t.lock);
    auto it = t.entries.find(reinterpret_cast<uintptr_t>(handle));
    return it == t.entries.end() ? nullptr : it->second;
}

std::shared_ptr<HandleObject> removeHandle(HANDLE handle) {
    Table& t = table();
    std::lock_guard guard(t.lock);
    auto it = t.entries.find(reinterpret_cast<uintptr_t>(handle));
    if (it == t.entries.end())
        return nullptr;
    std::shared_ptr<HandleObject> object = std::move(it->second);
    t.entries.erase(it);
    return object;
}

} // namespace Kernel

NTSTATUS ZwClose(HANDLE handle) {
    // The object is released here, outside the table lock (closing a file or joining an ended
    // thread may take a moment).
    std::shared_ptr<Kernel::HandleObject> object = Kernel::removeHandle(handle);
    return object ? STATUS_SUCCESS : STATUS_INVALID_HANDLE;
}
