/*
 * Keeps a process-wide map from host handle values to client-side data, guarded by one mutex. Fork
 * handlers hold that mutex across fork. In the child, resetInChild closes every stored section
 * descriptor, empties the map and releases the lock, so a forked child starts with no local
 * handles.
 */
#include "LocalHandles.h"

#include <map>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

namespace Win32Client::LocalHandles {

namespace {

struct Table {
    std::mutex lock;
    std::map<uint64_t, LocalHandleInfo> entries;
};

Table& table();

// Runs as the child fork handler while the lock is still held from the prepare handler, which is
// why it unlocks at the end instead of using a guard.
void resetInChild() {
    Table& t = table();
    // The child's handles are not the parent's: a new process starts without any.
    for (auto& [handle, info] : t.entries) {
        if (info.sectionFd >= 0) {
            ::close(info.sectionFd);
        }
    }
    t.entries.clear();
    t.lock.unlock();
}

Table& table() {
    // Built once and never deleted, so the fork handlers are registered a single time.
    static Table* t = [] {
        auto* created = new Table; // fork handlers may run during exit
        pthread_atfork([] { table().lock.lock(); }, [] { table().lock.unlock(); }, &resetInChild);
        return created;
    }();
    return *t;
}

} // namespace

void remember(uint64_t handle, const LocalHandleInfo& info) {
    Table& t = table();
    std::lock_guard lock(t.lock);
    // Replaces any entry already stored under the same handle.
    t.entries[handle] = info;
}

// Returns a copy; a sectionFd in it stays owned by the table and is closed by forget().
std::optional<LocalHandleInfo> find(uint64_t handle) {
    Table& t = table();
    std::lock_guard lock(t.lock);
    auto it = t.entries.find(handle);
    if (it == t.entries.end()) {
        return std::nullopt;
    }
    return it->second;
}

// An unknown handle is ignored.
void setFilePosition(uint64_t handle, uint64_t position) {
    Table& t = table();
    std::lock_guard lock(t.lock);
    auto it = t.entries.find(handle);
    if (it != t.entries.end()) {
        it->second.filePosition = position;
    }
}

void forget(uint64_t handle) {
    Table& t = table();
    std::lock_guard lock(t.lock);
    auto it = t.entries.find(handle);
    if (it != t.entries.end()) {
        // The table owns the section descriptor, so it is closed together with the entry.
        if (it->second.sectionFd >= 0) {
            ::close(it->second.sectionFd);
        }
        t.entries.erase(it);
    }
}

} // namespace Win32Client::LocalHandles
