// The I/O manager's record of a request, reached from IRP::KernelPrivate.
#pragma once

#include "kernel/IoManager.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace Kernel {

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

} // namespace Kernel
