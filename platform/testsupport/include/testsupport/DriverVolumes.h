// A volume of the driver reserved for a letter and given a container region, as the
// drive-control library does it, over an open handle to the driver's control device. The
// password is "secret"; records and texts lie in low memory, as the driver's records want.
#pragma once

#include "win32/Types.h"

#include <cstdint>
#include <string>

namespace TestSupport {

struct tVolumeMount {
    std::string path;      // the container file
    uint64_t offset = 0;   // of the data area in the file
    uint64_t size = 0;     // of the data area
    uint32_t cipherId = 1; // AES-256
    bool readOnly = false;
    uint32_t pathAddress = 0; // 0: a low copy of path; else this caller address as it is
};

struct tReservedVolume {
    uint32_t number = 0;
    bool linkPending = false; // the reserve answer's announce flag
};

// "\\.\PelkDriveControl0"; INVALID_HANDLE_VALUE when it cannot be opened.
HANDLE openDriverControl();
bool reserveVolume(HANDLE control, char letter, tReservedVolume& volume);
bool mountOnVolume(HANDLE control, uint32_t number, const tVolumeMount& mount);
bool reserveAndMount(HANDLE control, char letter, const tVolumeMount& mount,
                     tReservedVolume& volume);

} // namespace TestSupport
