// The driver's side of a mount as the drive-control library does it: reserve a volume for a
// letter and mount a container region on it, find it by letter, unmount it.
#pragma once

#include "shared/VDiskRecords.h"
#include "testsupport/VolumeMount.h"

#include <cstdint>
#include <string>

namespace ServiceTests {

using tMountedVolume = TestSupport::tReservedVolume;

// Opens the control device only for the call: the service needs it after.
bool reserveAndMount(const std::string& container, uint64_t size, char letter,
                     tMountedVolume& volume);
bool unmountVolume(uint32_t number);
// Leave for the service to take the volume's letter (the program asks before the service).
bool claimUnmount(uint32_t number);
bool queryLetter(char letter, VDisk::VDiskQuery& answer);
// A zero-filled container file of `size` bytes.
void makeContainer(const std::string& path, uint64_t size);

} // namespace ServiceTests
