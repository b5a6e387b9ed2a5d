/*
 * Implements the drive-control interface on one process-wide object. Most methods check their
 * pointer arguments, join 32-bit halves into 64-bit sizes, offsets and positions, and hand off to
 * the free functions declared in DriveOperations.h. Buffer encryption, password hashing, checksums
 * and the instance name are handled here. Errors are recorded through fail and setLastError; of
 * the methods here, only the transformBuffer path sets ErrorNone itself on success.
 */
#include "CDriveControl.h"

#include "BufferSeal.h"
#include "Checksum.h"
#include "DriveOperations.h"
#include "InstanceName.h"
#include "LastError.h"
#include "SealKey.h"
#include "ShareDisk.h"

#include "cipher/SecureWipe.h"
#include "cipher/sha256/Sha256.h"
#include "drivecontrol/CorvendErrors.h"

#include <cstring>
#include <memory>
#include <new>

namespace Corvend {

using namespace PelkDrive;

namespace {

// The high word goes above bit 31: low 0x10 and high 1 give 0x100000010.
uint64_t join(uint32_t low, uint32_t high) {
    return (static_cast<uint64_t>(high) << 32) | low;
}

} // namespace

CDriveControl& CDriveControl::instance() {
    // A function-local static is built once, on the first call, even when first calls run
    // concurrently. The private constructor keeps any other object from being made.
    static CDriveControl control; // lives as long as the library is loaded
    return control;
}

bool CDriveControl::mountContainer(char letter, uint32_t sizeLow, uint32_t sizeHigh,
                                   uint32_t cipherId, const char* password, const uint8_t* key,
                                   uint32_t location, uint32_t offsetLow, uint32_t offsetHigh,
                                   bool readOnly, const char* path) {
    // A stored key is always required. A memory store may pass a null path, but a file store needs
    // a non-empty one, and any other location is refused.
    if (key == nullptr ||
        (location != VDisk::StoreKindFile && location != VDisk::StoreKindMemory) ||
        (location == VDisk::StoreKindFile && (path == nullptr || *path == '\0')))
        return fail(ErrorInvalidParameter);
    // Sizes and offsets arrive split into two 32-bit words and are joined before the call.
    return Corvend::mountContainer(letter, join(sizeLow, sizeHigh), cipherId, password, key,
                                   location, join(offsetLow, offsetHigh), readOnly, path);
}

bool CDriveControl::formatDisk(char letter, const char* fileSystem, const char* label,
                               tFormatProgressCallback* callback) {
    // The two format methods differ only in the quick flag passed on.
    return Corvend::formatDisk(letter, fileSystem, label, callback, false);
}

bool CDriveControl::formatDiskQuick(char letter, const char* fileSystem, const char* label,
                                    tFormatProgressCallback* callback) {
    return Corvend::formatDisk(letter, fileSystem, label, callback, true);
}

char CDriveControl::getLastMountedLetter() {
    return lastMountedLetter();
}

bool CDriveControl::unmountDisk(char letter, bool force) {
    return Corvend::unmountDisk(letter, force);
}

bool CDriveControl::unmountAll(bool force) {
    return Corvend::unmountAll(force);
}

bool CDriveControl::driverIsRunning() {
    return Corvend::driverIsRunning();
}

bool CDriveControl::enumDrives(IEnumDrivesCallback* callback) {
    // A null callback is refused here, before the driver is queried at all.
    if (callback == nullptr)
        return fail(ErrorInvalidParameter);
    return Corvend::enumDrives(callback);
}

IDriveInfo* CDriveControl::getDrive(char letter) {
    return Corvend::getDrive(letter);
}

// The unused slots keep their places in the table and do nothing.
bool CDriveControl::reserved3() {
    return fail(ErrorNotAvailable);
}
bool CDriveControl::reserved7() {
    return fail(ErrorNotAvailable);
}
bool CDriveControl::reserved9() {
    return fail(ErrorNotAvailable);
}
bool CDriveControl::reserved11() {
    return fail(ErrorNotAvailable);
}
bool CDriveControl::reserved13() {
    return fail(ErrorNotAvailable);
}

bool CDriveControl::shareDisk(char letter, const char* shareName, const char* description,
                              bool readOnly) {
    return shareDiskFolder(letter, shareName, description, readOnly);
}

const char* CDriveControl::getInstanceName() {
    // The name is kept in the member so that the returned pointer stays valid after the call,
    // until the next call replaces it.
    m_instanceName = instanceName();
    return m_instanceName.c_str();
}

uint32_t CDriveControl::checksum(const void* data, uint32_t length) {
    // Null with zero length is accepted and gives the CRC of nothing, which is 0. That is the same
    // value returned on this error path.
    if (data == nullptr && length != 0) {
        setLastError(ErrorInvalidParameter);
        return 0;
    }
    return crc32(data, length);
}

void CDriveControl::hashPassword(const char* text, uint32_t length, uint8_t* digest) {
    // digest must have room for a full SHA-256 digest of 32 bytes; empty text hashes the empty
    // string.
    if (digest == nullptr || (text == nullptr && length != 0)) {
        setLastError(ErrorInvalidParameter);
        return;
    }
    Driver::Sha256::Digest value = Driver::Sha256::digest(text, length);
    std::memcpy(digest, value.data(), value.size());
    // The local copy of the digest is wiped, so only the caller's buffer keeps it.
    Driver::secureWipe(value.data(), value.size());
}

bool CDriveControl::encryptBuffer(const void* source, void* destination, uint32_t length,
                                  const char* password) {
    return transformBuffer(source, destination, length, password, true);
}

bool CDriveControl::decryptBuffer(const void* source, void* destination, uint32_t length,
                                  const char* password) {
    return transformBuffer(source, destination, length, password, false);
}

// Works on a private copy, so the destination is untouched on failure.
bool CDriveControl::transformBuffer(const void* source, void* destination, uint32_t length,
                                    const char* password, bool encrypt) {
    if (source == nullptr || destination == nullptr)
        return fail(ErrorInvalidParameter);
    // This is the same length rule sealBuffer applies, checked here so that the caller gets
    // ErrorBadBufferLength rather than the generic failure below.
    if (length == 0 || length % SealUnit != 0)
        return fail(ErrorBadBufferLength);
    // nothrow new turns an allocation failure into ErrorOutOfMemory instead of an exception.
    std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[length]);
    if (!work)
        return fail(ErrorOutOfMemory);
    std::memcpy(work.get(), source, length);

    SealKey key;
    // The key is wiped right after use, before the result is copied out.
    deriveSealKey(password, key);
    const bool done =
        encrypt ? sealBuffer(work.get(), length, key) : unsealBuffer(work.get(), length, key);
    Driver::secureWipe(key.data(), key.size());
    // Copying out only on success keeps the destination untouched on failure. Source and
    // destination may be the same buffer, since all the work happens in the copy.
    if (done)
        std::memcpy(destination, work.get(), length);
    Driver::secureWipe(work.get(), length);
    // The length has already been checked, so a failure here comes from sealing itself and is
    // reported as ErrorSystemCall.
    if (!done)
        return fail(ErrorSystemCall);
    setLastError(ErrorNone);
    return true;
}

bool CDriveControl::beginRecode(uint32_t oldCipherId, uint32_t newCipherId, const char* oldPassword,
                                const char* newPassword, const uint8_t* oldKey,
                                const uint8_t* newKey) {
    // Only the two keys are checked; the passwords go through as given, null or not.
    if (oldKey == nullptr || newKey == nullptr)
        return fail(ErrorInvalidParameter);
    return Corvend::beginRecode(oldCipherId, newCipherId, oldPassword, newPassword, oldKey, newKey);
}

void CDriveControl::endRecode() {
    Corvend::endRecode();
}

bool CDriveControl::recodeBuffer(void* buffer, uint32_t length, uint32_t positionLow,
                                 uint32_t positionHigh) {
    if (buffer == nullptr)
        return fail(ErrorInvalidParameter);
    // A null buffer is refused here, while the length is passed on unchecked.
    return Corvend::recodeBuffer(buffer, length, join(positionLow, positionHigh));
}

} // namespace Corvend
