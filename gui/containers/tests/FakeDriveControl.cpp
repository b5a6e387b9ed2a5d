/*
 * Implements the test double for the drive interface. Constructing it registers the object with
 * PelkContainers through setDriveControlForTesting, and destroying it passes nullptr there, so one
 * fake's lifetime marks the span of a test that uses it. Mount, format and unmount calls are
 * appended to the public vectors and answer with the success flags a test sets. Checksum, password
 * hashing and buffer encryption and decryption are forwarded to the object that
 * getPelkDriveControl returned when the fake was built.
 */
#include "FakeDriveControl.h"

#include "DriveControlAccess.h"

#include "drivecontrol/Corvend.h"

namespace ContainersTest {

// m_real is bound from getPelkDriveControl before this object is registered, and the forwarded
// crypto calls use that reference.
FakeDriveControl::FakeDriveControl() : m_real(*getPelkDriveControl()) {
    PelkContainers::setDriveControlForTesting(this);
}

FakeDriveControl::~FakeDriveControl() {
    PelkContainers::setDriveControlForTesting(nullptr);
}

bool FakeDriveControl::mountContainer(char letter, uint32_t sizeLow, uint32_t sizeHigh,
                                      uint32_t cipherId, const char* password, const uint8_t* key,
                                      uint32_t location, uint32_t offsetLow, uint32_t offsetHigh,
                                      bool readOnly, const char* path) {
    // Sizes and offsets arrive as 32-bit halves and are joined here: sizeHigh 1 with sizeLow 0
    // records 4 GiB. The key must point at PelkDrive::StoredKeyLength bytes. The password and path
    // must be non-null because they are copied into std::string.
    mounts.push_back({letter, (uint64_t{sizeHigh} << 32) | sizeLow, cipherId, password,
                      std::vector<uint8_t>(key, key + PelkDrive::StoredKeyLength), location,
                      (uint64_t{offsetHigh} << 32) | offsetLow, readOnly, path});
    // Every call is recorded, but only a successful mount moves the last letter. A zero letter is
    // reported as 'E', and a failed mount leaves the previous letter in place.
    if (mountSucceeds)
        m_lastLetter = letter != 0 ? letter : 'E';
    return mountSucceeds;
}

bool FakeDriveControl::formatDisk(char letter, const char* fileSystem, const char* label,
                                  PelkDrive::tFormatProgressCallback* callback) {
    return format(letter, fileSystem, label, callback, false);
}

bool FakeDriveControl::formatDiskQuick(char letter, const char* fileSystem, const char* label,
                                       PelkDrive::tFormatProgressCallback* callback) {
    return format(letter, fileSystem, label, callback, true);
}

// Shared by formatDisk and formatDiskQuick, which differ only in the quick flag that is recorded.
// A non-null callback hears 0, 50 and 100, three calls that are each counted.
bool FakeDriveControl::format(char letter, const char* fileSystem, const char* label,
                              PelkDrive::tFormatProgressCallback* callback, bool quick) {
    formats.push_back({letter, fileSystem, label, quick});
    for (int percent = 0; percent <= 100 && callback != nullptr; percent += 50) {
        callback->onProgress(percent);
        ++formatProgressCalls;
    }
    return formatSucceeds;
}

// Records the letter and force flag and never fails.
bool FakeDriveControl::unmountDisk(char letter, bool force) {
    unmounts.emplace_back(letter, force);
    return true;
}

uint32_t FakeDriveControl::checksum(const void* data, uint32_t length) {
    return m_real.checksum(data, length);
}

void FakeDriveControl::hashPassword(const char* text, uint32_t length, uint8_t* digest) {
    m_real.hashPassword(text, length, digest);
}

// With sealingSucceeds false the && stops before the real encryption runs, so destination is left
// untouched and the call fails.
bool FakeDriveControl::encryptBuffer(const void* source, void* destination, uint32_t length,
                                     const char* password) {
    return sealingSucceeds && m_real.encryptBuffer(source, destination, length, password);
}

// Decryption has no failure switch and always gives the real object's answer.
bool FakeDriveControl::decryptBuffer(const void* source, void* destination, uint32_t length,
                                     const char* password) {
    return m_real.decryptBuffer(source, destination, length, password);
}

} // namespace ContainersTest
