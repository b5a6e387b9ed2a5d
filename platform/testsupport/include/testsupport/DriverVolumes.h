// A volume of the driver reserved for a letter and given a container region, as the
// drive-control library does it, over an open handle to the driver's control device. Records
// and texts lie in low memory, as the driver's records want. KernelVolumes.h sends the same
// records through the in-process kernel layer.
#pragma once

#include "shared/VDiskRecords.h"
#include "testsupport/VolumeMount.h"
#include "win32/Types.h"

namespace TestSupport {

// "\\.\PelkDriveControl0"; INVALID_HANDLE_VALUE when it cannot be opened.
HANDLE openDriverControl();
bool reserveVolume(HANDLE control, char letter, tReservedVolume& volume);
bool mountOnVolume(HANDLE control, uint32_t number, const tVolumeMount& mount);
bool reserveAndMount(HANDLE control, char letter, const tVolumeMount& mount,
                     tReservedVolume& volume);
bool unmountVolume(HANDLE control, uint32_t number);
// Leave for the helper service to take the volume's letter (the program asks first).
bool claimUnmount(HANDLE control, uint32_t number);
// The driver's answer for the volume holding a letter.
bool queryLetter(HANDLE control, char letter, VDisk::VDiskQuery& answer);

} // namespace TestSupport
