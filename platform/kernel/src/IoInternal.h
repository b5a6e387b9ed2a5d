// What the I/O manager's parts share: an open handle's state, the record of a request reached
// from IRP::KernelPrivate, and the dispatch of a request to its driver.
#pragma once

#include "kernel/IoManager.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace Kernel {

struct OpenFile {
    DEVICE_OBJECT* device = nullptr;
    FILE_OBJECT fileObject{};
    CallerContext caller;
    std::mutex lock;
    std::condition_variable idle;
    int inFlight = 0;
};

struct IrpPrivate {
    std::mutex lock;
    std::condition_variable done;
    bool completed = false;
    std::shared_ptr<void> keepAlive;      // the request keeps itself alive until completion
    std::shared_ptr<OpenFile> file;       // its in-flight count drops at completion
    void* copyOutTo = nullptr;            // buffered output: caller's buffer ...
    const uint8_t* copyOutFrom = nullptr; // ... and the system buffer
    size_t copyOutLimit = 0;
};

// A handle's requests in flight: close waits until none is left.
void beginRequest(OpenFile& file);
void endRequest(OpenFile& file);

// The slot every major function of a new driver starts with.
NTSTATUS invalidDeviceRequest(DEVICE_OBJECT* device, IRP* irp);

// Builds the IRP for the request, calls the driver's routine and returns the request, done or
// left pending by the driver.
std::shared_ptr<PendingRequest> dispatch(const std::shared_ptr<OpenFile>& file,
                                         const Request& request);
NTSTATUS dispatchAndWait(const std::shared_ptr<OpenFile>& file, const Request& request,
                         uint32_t* information);

} // namespace Kernel
