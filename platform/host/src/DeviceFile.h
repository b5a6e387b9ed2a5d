// A client's open handle to a device: the kernel layer's file handle, closed (cleanup, then
// close) when the client's last reference goes.
//
// An exclusive device (the driver's control device) admits one handle at a time, so a client
// that kept one open would shut every other program out. Its handle is lent instead: when
// another client asks for the device, it is taken back from a holder with no request running
// that has let it rest a moment or has had it a while (giveUpIfIdle), and the holder's next
// request opens the device again, waiting its turn. A program's few requests in a row keep it;
// nobody keeps it from others longer than a moment and one request.
#pragma once

#include "HostObject.h"
#include "kernel/IoManager.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

namespace Host {

class DeviceFile final : public HostObject {
public:
    DeviceFile(uid_t owner, Kernel::FileHandle handle, std::u16string name,
               const Kernel::CallerContext& caller);

    DEVICE_OBJECT* device() const { return m_device; }
    bool exclusive() const;

    // Around one request. `reopen` opens the device again for a handle given up meanwhile
    // (the caller's identity, other holders' handles taken back); null when it cannot.
    using Reopen = std::function<NTSTATUS(const std::u16string& name,
                                          const Kernel::CallerContext& caller,
                                          Kernel::FileHandle& out)>;
    Kernel::FileHandle* beginRequest(const Reopen& reopen, NTSTATUS& status);
    void endRequest();

    // Exclusive devices: the kernel handle, closed now if no request runs on it and it rested
    // at least `rest` or was held at least `lease`. True when it was given up.
    bool giveUpIfIdle(std::chrono::milliseconds rest, std::chrono::milliseconds lease);

private:
    using Clock = std::chrono::steady_clock;
    std::mutex m_lock;
    Clock::time_point m_openedAt = Clock::now();
    Clock::time_point m_lastUse = Clock::now();
    Kernel::FileHandle m_handle;
    DEVICE_OBJECT* m_device;
    std::u16string m_name;
    Kernel::CallerContext m_caller;
    int m_inFlight = 0;
};

// One request on a device file; `handle` is null (with `status`) when it could not be had.
class DeviceRequest final {
public:
    DeviceRequest(DeviceFile& file, const DeviceFile::Reopen& reopen)
        : m_file(file), m_handle(file.beginRequest(reopen, m_status)) {}
    ~DeviceRequest() {
        if (m_handle) {
            m_file.endRequest();
        }
    }
    DeviceRequest(const DeviceRequest&) = delete;
    DeviceRequest& operator=(const DeviceRequest&) = delete;
    Kernel::FileHandle* handle() const { return m_handle; }
    NTSTATUS status() const { return m_status; }

private:
    DeviceFile& m_file;
    NTSTATUS m_status = 0;
    Kernel::FileHandle* m_handle;
};

} // namespace Host
