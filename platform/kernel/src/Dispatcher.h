// Dispatcher object internals shared by the synchronisation and thread sources.
#pragma once

#include "kernel/Sync.h"

namespace Kernel {

enum DispatcherType : uint8_t {
    DispatcherNotificationEvent = 0x11,
    DispatcherSynchronizationEvent = 0x12,
    DispatcherSemaphore = 0x15,
    DispatcherThread = 0x16,
};

// (Re)constructs the header's lock and condition in place and sets type and state.
void initializeHeader(DISPATCHER_HEADER* header, DispatcherType type, LONG signalState);
// Sets the state and wakes the waiters.
void signalHeader(DISPATCHER_HEADER* header, LONG signalState);

} // namespace Kernel
