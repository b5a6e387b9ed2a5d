// The drive-control object: mounting, formatting and unmounting disks, and the small crypto
// operations that container headers are sealed with. One per process, owned by Corvend.
// Namespace PelkDrive is the drive-control interface's, as the programs know it; the driver's
// own code lives in namespace Driver and never sees this header.
#pragma once

#include "drivecontrol/IDriveInfo.h"
#include "drivecontrol/IEnumDrivesCallback.h"
#include "drivecontrol/tFormatProgressCallback.h"
#include "shared/StoreKind.h"

#include <cstdint>

namespace PelkDrive {

constexpr uint32_t DigestLength = 32;
constexpr uint32_t StoredKeyLength = 56;
constexpr uint32_t RecodeBlockLength = 1048576;

class IPelkDriveControl {
public:
    // 0. letter 0: the first free letter. key: the 56-byte stored key. location:
    // VDisk::StoreKindFile or StoreKindMemory. path: "" for memory.
    virtual bool mountContainer(char letter, uint32_t sizeLow, uint32_t sizeHigh, uint32_t cipherId,
                                const char* password, const uint8_t* key, uint32_t location,
                                uint32_t offsetLow, uint32_t offsetHigh, bool readOnly,
                                const char* path) = 0;
    // 1. fileSystem: "FAT", "FAT32", "NTFS" or "EXT4".
    virtual bool formatDisk(char letter, const char* fileSystem, const char* label,
                            tFormatProgressCallback* callback) = 0;
    virtual char getLastMountedLetter() = 0;                    // 2
    virtual bool reserved3() = 0;                               // 3: unused, fails
    virtual bool unmountDisk(char letter, bool force) = 0;      // 4: false: disk in use
    virtual bool unmountAll(bool force) = 0;                    // 5
    virtual bool driverIsRunning() = 0;                         // 6
    virtual bool reserved7() = 0;                               // 7: unused, fails
    virtual bool enumDrives(IEnumDrivesCallback* callback) = 0; // 8
    virtual bool reserved9() = 0;                               // 9: unused, fails
    virtual IDriveInfo* getDrive(char letter) = 0;              // 10: null when not mounted
    virtual bool reserved11() = 0;                              // 11: unused, fails
    virtual bool shareDisk(char letter, const char* shareName, const char* description,
                           bool readOnly) = 0; // 12
    virtual bool reserved13() = 0;             // 13: unused, fails
    virtual const char* getInstanceName() = 0; // 14: valid until the next call
    virtual uint32_t checksum(const void* data, uint32_t length) = 0; // 15
    // 16. SHA-256 of `length` bytes of text into 32 bytes at digest.
    virtual void hashPassword(const char* text, uint32_t length, uint8_t* digest) = 0;
    // 17, 18. In place (source == destination) or not; length: a multiple of 8, at least 8.
    virtual bool encryptBuffer(const void* source, void* destination, uint32_t length,
                               const char* password) = 0;
    virtual bool decryptBuffer(const void* source, void* destination, uint32_t length,
                               const char* password) = 0;
    // 19. Re-encryption of a container's data area from one cipher and key to another.
    virtual bool beginRecode(uint32_t oldCipherId, uint32_t newCipherId, const char* oldPassword,
                             const char* newPassword, const uint8_t* oldKey,
                             const uint8_t* newKey) = 0;
    virtual void endRecode() = 0; // 20
    // 21. One block at a byte position of the data area, re-encrypted in place.
    virtual bool recodeBuffer(void* buffer, uint32_t length, uint32_t positionLow,
                              uint32_t positionHigh) = 0;
    // 22. As formatDisk, but only the file system's structures are written: for a volume whose
    // data area was just filled with random data, which a zero pass would undo.
    virtual bool formatDiskQuick(char letter, const char* fileSystem, const char* label,
                                 tFormatProgressCallback* callback) = 0;

protected:
    ~IPelkDriveControl() = default; // never released by its users
};

} // namespace PelkDrive
