/*
 * Lends one device handle between requests. Each request runs between beginRequest and endRequest
 * under m_lock, and beginRequest reopens through the caller's Reopen when giveUpIfIdle has emptied
 * m_handle. m_inFlight counts running requests, while m_lastUse and m_openedAt time the rest and
 * lease checks.
 */
#include "DeviceFile.h"

#include "kernel/Objects.h"
#include "kernel/Status.h"

namespace Host {

// m_handle is declared before m_device, so the moved-in handle is already in place when its device
// is read here; device() and exclusive() keep answering after the handle is given up.
DeviceFile::DeviceFile(uid_t owner, Kernel::FileHandle handle, std::u16string name,
                       const Kernel::CallerContext& caller)
    : HostObject(ObjectKind::DeviceFile, owner), m_handle(std::move(handle)),
      m_device(m_handle.device()), m_name(std::move(name)), m_caller(caller) {}

bool DeviceFile::exclusive() const {
    return m_device && (m_device->Flags & DO_EXCLUSIVE);
}

Kernel::FileHandle* DeviceFile::beginRequest(const Reopen& reopen, NTSTATUS& status) {
    std::lock_guard lock(m_lock);
    // An empty handle means giveUpIfIdle took it. The reopen runs holding m_lock, so a concurrent
    // giveUpIfIdle fails its try_lock and counts this file as busy.
    if (!m_handle.device()) {
        status = reopen(m_name, m_caller, m_handle);
        if (!NT_SUCCESS(status)) {
            return nullptr;
        }
        // A reopened handle starts a fresh lease before it can be taken back again.
        m_openedAt = Clock::now();
    }
    ++m_inFlight;
    status = STATUS_SUCCESS;
    return &m_handle;
}

void DeviceFile::endRequest() {
    std::lock_guard lock(m_lock);
    --m_inFlight;
    m_lastUse = Clock::now();
}

bool DeviceFile::giveUpIfIdle(std::chrono::milliseconds rest, std::chrono::milliseconds lease) {
    Kernel::FileHandle taken;
    {
        // Busy reopening or starting a request: not idle.
        std::unique_lock lock(m_lock, std::try_to_lock);
        if (!lock.owns_lock() || m_inFlight > 0 || !m_handle.device()) {
            return false;
        }
        const auto now = Clock::now();
        // The handle is kept only while both windows hold. With Rest 300 ms and Lease 2000 ms, a
        // handle last used 100 ms ago but opened 2500 ms ago is given up.
        if (now - m_lastUse < rest && now - m_openedAt < lease) {
            return false;
        }
        taken = std::move(m_handle);
    }
    return true; // `taken` closes here, outside the lock
}

} // namespace Host
