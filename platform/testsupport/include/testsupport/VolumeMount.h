// What DriverVolumes and KernelVolumes mount: a container region (or memory) on a reserved
// volume of the driver.
#pragma once

#include "shared/StoreKind.h"

#include <cstdint>
#include <string>

namespace TestSupport {

struct tVolumeMount {
    uint32_t storeKind = VDisk::StoreKindFile; // a memory store needs no path
    std::string path;                          // the container file
    uint64_t offset = 0;                       // of the data area in the file
    uint64_t size = 0;                         // of the data area
    uint32_t cipherId = 1;                     // AES-256
    bool readOnly = false;
    uint32_t pathAddress = 0; // 0: a low copy of path; else this caller address as it is
    std::string password = "secret";
};

struct tReservedVolume {
    uint32_t number = 0;
    bool linkPending = false; // the reserve answer's announce flag
};

} // namespace TestSupport
