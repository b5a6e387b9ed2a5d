// One key slot sealed or opened on its own, exactly as storeSlot and openSlot do it in the
// header, for copies of a slot kept elsewhere (the re-encryption journal).
#pragma once

#include "shared/KeySlot.h"

#include <cstdint>

namespace PelkContainers {

// Sets the checksum and seals; false when the sealed slot would read as free (first word 0).
bool sealSlotCopy(const Qvc::KeySlot& plain, const char* password, uint8_t* sealed);
// Opens a sealed copy; false when the password does not fit.
bool openSlotCopy(const uint8_t* sealed, const char* password, Qvc::KeySlot& plain);

} // namespace PelkContainers
