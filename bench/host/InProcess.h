// The driver loaded into this process (no host between caller and driver): the baseline the
// host's round trips are compared with. Plain types only: the kernel layer's declarations stay
// in InProcess.cpp.
#pragma once

#include "testsupport/VolumeMount.h"

#include <cstdint>
#include <string>

namespace InProcess {

// The benchmark's volume, the same through the host and in process: AES over a region.
TestSupport::tVolumeMount benchMount(const std::string& container, uint64_t offset, uint64_t size);

// Loads the driver with its registry in `stateDir`, opens its control device and mounts
// `container` (region at `offset`, `size` bytes, AES) on a volume, which it opens.
bool setUp(const std::string& stateDir, const std::string& container, uint64_t offset,
           uint64_t size);
// A control request the driver does not know: it goes the whole way and fails at once.
int32_t emptyControl();
bool read(void* buffer, uint32_t length, uint64_t offset);
void tearDown();

} // namespace InProcess
