// Failures that tests can ask for, to prove that callers cope with them.
// (Pool allocations fail through Kernel::PoolStats::failAllocations.)
#pragma once

#include <cstdint>

namespace Kernel {

enum class FaultPoint {
    MdlMapping,           // MmGetSystemAddressForMdlSafe returns null
    ThreadCreation,       // PsCreateSystemThread gives STATUS_INSUFFICIENT_RESOURCES
    SymbolicLinkCreation, // IoCreateSymbolicLink gives STATUS_INSUFFICIENT_RESOURCES
    DeviceCreation,       // IoCreateDevice gives STATUS_INSUFFICIENT_RESOURCES
};

// The next `count` calls at that point fail; count 0 clears the request.
void injectFaults(FaultPoint point, uint32_t count);
inline void failNextMdlMapping(uint32_t count = 1) {
    injectFaults(FaultPoint::MdlMapping, count);
}
// Clears every pending fault request.
void clearFaults();

} // namespace Kernel
