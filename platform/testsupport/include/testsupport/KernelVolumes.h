// DriverVolumes over a handle of the in-process kernel layer, for tests and benchmarks that
// load the driver into their own process: the same records, the kernel's status as the answer.
#pragma once

#include "testsupport/VolumeMount.h"

#include "kernel/Kernel.h"

namespace TestSupport {

NTSTATUS reserveVolume(Kernel::FileHandle& control, char letter, tReservedVolume& volume);
NTSTATUS mountOnVolume(Kernel::FileHandle& control, uint32_t number, const tVolumeMount& mount);
NTSTATUS reserveAndMount(Kernel::FileHandle& control, char letter, const tVolumeMount& mount,
                         tReservedVolume& volume);

} // namespace TestSupport
