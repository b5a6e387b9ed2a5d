/*
 * Keeps weak references to every DeviceFile on an exclusive device and, when an open is refused,
 * asks the other holders to give their handles up. open retries Kernel::openDevice in a loop.
 * takeBackIdle reports whether there were no other holders, only busy ones, or one that gave up,
 * and that answer decides between retrying at once, waiting or failing.
 */
#include "ExclusiveDevices.h"

#include "kernel/Status.h"

#include <chrono>
#include <thread>

namespace Host {

void ExclusiveDevices::add(const std::shared_ptr<DeviceFile>& file) {
    std::lock_guard lock(m_lock);
    // Expired entries are pruned only here, on each add; takeBackIdle just skips them.
    std::erase_if(m_files, [](const auto& held) { return held.expired(); });
    m_files.push_back(file);
}

ExclusiveDevices::Held ExclusiveDevices::takeBackIdle(const DeviceFile* self) {
    // Strong references are gathered under m_lock, but giveUpIfIdle runs after it is released, so
    // closing a handle does not hold up other opens on this lock.
    std::vector<std::shared_ptr<DeviceFile>> held;
    {
        std::lock_guard lock(m_lock);
        for (const auto& weak : m_files) {
            // self leaves out the caller's own DeviceFile, which is reopening and has no handle to
            // give.
            if (auto file = weak.lock(); file && file.get() != self) {
                held.push_back(std::move(file));
            }
        }
    }
    // The result stays Busy unless some holder gives up. It is TakenBack if any one does, even
    // when others stay busy.
    Held result = held.empty() ? Held::None : Held::Busy;
    for (const auto& file : held) {
        if (file->giveUpIfIdle(Rest, Lease)) {
            result = Held::TakenBack;
        }
    }
    return result;
}

NTSTATUS ExclusiveDevices::open(const std::u16string& name, const Kernel::CallerContext& caller,
                                Kernel::FileHandle& out, const std::function<bool()>& cancelled,
                                const DeviceFile* self, unsigned waitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        NTSTATUS status = Kernel::openDevice(name, caller, out);
        if (status != STATUS_ACCESS_DENIED) {
            return status;
        }
        // Refused: an exclusive device in another handle, or the driver's own refusal, which
        // no waiting changes.
        Held held = takeBackIdle(self);
        // After a take-back the open is retried at once, without sleeping or checking the
        // deadline.
        if (held == Held::TakenBack) {
            continue;
        }
        // None means no other tracked holder, so the refusal is the driver's own and is returned
        // at once. Busy retries every 5 ms until the deadline or cancellation.
        if (held == Held::None || std::chrono::steady_clock::now() >= deadline ||
            (cancelled && cancelled())) {
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace Host
