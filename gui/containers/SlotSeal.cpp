/*
 * Seals and opens single key slots through the drive control's encryptBuffer and decryptBuffer,
 * with a checksum over the slot's checksum range set before sealing and checked after opening; a
 * null or empty password falls back to DefaultSealingPassword, and the plain working copy is wiped
 * before returning.
 */
#include "SlotSeal.h"

#include "DriveControlAccess.h"
#include "HeaderOperations.h"

#include <cstring>
#include <string.h>

namespace PelkContainers {

namespace {

const char* sealingPassword(const char* password) {
    return (password == nullptr || *password == '\0') ? DefaultSealingPassword : password;
}

uint32_t slotChecksum(PelkDrive::IPelkDriveControl& control, const Qvc::KeySlot& slot) {
    return control.checksum(reinterpret_cast<const uint8_t*>(&slot) + Qvc::ChecksumOffset,
                            Qvc::ChecksumLength);
}

} // namespace

bool sealSlotCopy(const Qvc::KeySlot& plain, const char* password, uint8_t* sealed) {
    PelkDrive::IPelkDriveControl* control = driveControl();
    if (control == nullptr)
        return false;
    Qvc::KeySlot slot = plain;
    slot.checksum = slotChecksum(*control, slot);
    const bool done =
        control->encryptBuffer(&slot, &slot, Qvc::SlotSize, sealingPassword(password));
    // sealed is written even when encryption failed; the result tells, and a first word of 0 is
    // refused because it would read as a free slot.
    std::memcpy(sealed, &slot, Qvc::SlotSize);
    explicit_bzero(&slot, sizeof slot);
    uint32_t first;
    std::memcpy(&first, sealed, sizeof first);
    return done && first != 0;
}

bool openSlotCopy(const uint8_t* sealed, const char* password, Qvc::KeySlot& plain) {
    PelkDrive::IPelkDriveControl* control = driveControl();
    if (control == nullptr)
        return false;
    Qvc::KeySlot slot;
    std::memcpy(&slot, sealed, Qvc::SlotSize);
    const bool opened =
        control->decryptBuffer(&slot, &slot, Qvc::SlotSize, sealingPassword(password)) &&
        slotChecksum(*control, slot) == slot.checksum;
    // plain is left untouched unless decryption succeeded and the checksum matches.
    if (opened)
        plain = slot;
    explicit_bzero(&slot, sizeof slot);
    return opened;
}

} // namespace PelkContainers
