// Requests of the driver's control device and their records, as the drive-control library
// and the helper service send them. Little-endian; pointers are 32-bit caller addresses.
#pragma once

#include "shared/StoreKind.h"

#include <cstddef>
#include <cstdint>

namespace VDisk {

// CTL_CODE(0x8000, function, METHOD_NEITHER, FILE_ANY_ACCESS)
constexpr uint32_t controlCode(uint32_t function) {
    return (0x8000u << 16) | (function << 2) | 3u;
}

constexpr uint32_t IOCTL_VDISK_RESERVE = controlCode(0);
constexpr uint32_t IOCTL_VDISK_UNMOUNT = controlCode(1);
constexpr uint32_t IOCTL_VDISK_MOUNT = controlCode(2);
constexpr uint32_t IOCTL_VDISK_QUERY = controlCode(3);
// function 4 is not assigned
constexpr uint32_t IOCTL_VDISK_BEGIN_RECODE = controlCode(5);
constexpr uint32_t IOCTL_VDISK_END_RECODE = controlCode(6);
constexpr uint32_t IOCTL_VDISK_RECODE_BUFFER = controlCode(7);
// Unmounting another account's disk: the program asks the driver for leave to unmount a volume
// (its owner or root gets it), and the helper service, which takes the letter away as root,
// goes on only when it can take that leave. Input: the volume number, as for UNMOUNT.
constexpr uint32_t IOCTL_VDISK_CLAIM_UNMOUNT = controlCode(8);
constexpr uint32_t IOCTL_VDISK_TAKE_UNMOUNT_CLAIM = controlCode(9);

static_assert(IOCTL_VDISK_RESERVE == 0x80000003);
static_assert(IOCTL_VDISK_UNMOUNT == 0x80000007);
static_assert(IOCTL_VDISK_MOUNT == 0x8000000B);
static_assert(IOCTL_VDISK_QUERY == 0x8000000F);
static_assert(IOCTL_VDISK_BEGIN_RECODE == 0x80000017);
static_assert(IOCTL_VDISK_END_RECODE == 0x8000001B);
static_assert(IOCTL_VDISK_RECODE_BUFFER == 0x8000001F);

constexpr uint32_t VolumeCount = 8;
constexpr size_t StoredKeyBytes = 56;
constexpr size_t MountLinkBytes = 512;

// In and out; the output buffer receives the number and bytes 4..7 again.
struct VDiskReserve {
    uint32_t volumeNumber; // out
    uint8_t driveLetter;   // in
    uint8_t linkPending;   // out: 1 while the mount manager has reported no link for it
    uint8_t unused[2];     // copied back unchanged
};

struct VDiskMount {
    uint32_t volumeNumber;
    uint32_t storeKind;
    uint64_t dataSize;
    uint32_t path; // ANSI path, file kind only
    uint32_t cipherId;
    uint32_t password; // null or empty: the default password
    uint8_t storedKey[StoredKeyBytes];
    uint8_t padding1[4];
    uint64_t dataOffset;
    uint8_t readOnly;
    uint8_t padding2[7];
};

struct VDiskQuery {
    uint8_t driveLetter; // in
    uint8_t padding1[3];
    uint32_t volumeNumber;
    uint8_t readOnly;
    uint8_t padding2[3];
    uint32_t storeKind;
    uint64_t dataSize;
    uint32_t cipherId;
    uint32_t notWritten;
    uint64_t bytesRead;
    uint64_t bytesWritten;
    char16_t mountLink[MountLinkBytes / 2]; // NUL-terminated UTF-16
};

// A query whose input is this long also receives the device and inode of the file that holds
// the volume (0 for a memory volume): the file under any name it has now.
struct VDiskQueryFile {
    VDiskQuery query;
    uint64_t fileDevice;
    uint64_t fileInode;
};

struct VDiskRecodeKeys {
    uint32_t recodeFrom;
    uint32_t recodeTo;
    uint8_t fromKey[StoredKeyBytes];
    uint8_t toKey[StoredKeyBytes];
    uint32_t fromPassword;
    uint32_t toPassword;
};

struct VDiskRecodeBuffer {
    uint32_t buffer; // transformed in place
    uint32_t length;
    uint64_t position; // volume position of the first byte
};

// Recode keys belong to the session that began them: BEGIN_RECODE writes the session's id to
// its output buffer (8 bytes); RECODE_BUFFER takes the id behind the buffer record, and
// END_RECODE takes it as its input. A request without a session of its caller's fails.
struct VDiskRecodeSessionBuffer {
    VDiskRecodeBuffer request;
    uint64_t session;
};

static_assert(sizeof(VDiskReserve) == 8);
static_assert(offsetof(VDiskReserve, volumeNumber) == 0);
static_assert(offsetof(VDiskReserve, driveLetter) == 4);
static_assert(offsetof(VDiskReserve, linkPending) == 5);
static_assert(offsetof(VDiskReserve, unused) == 6);

static_assert(sizeof(VDiskMount) == 104);
static_assert(offsetof(VDiskMount, volumeNumber) == 0);
static_assert(offsetof(VDiskMount, storeKind) == 4);
static_assert(offsetof(VDiskMount, dataSize) == 8);
static_assert(offsetof(VDiskMount, path) == 16);
static_assert(offsetof(VDiskMount, cipherId) == 20);
static_assert(offsetof(VDiskMount, password) == 24);
static_assert(offsetof(VDiskMount, storedKey) == 28);
static_assert(offsetof(VDiskMount, padding1) == 84);
static_assert(offsetof(VDiskMount, dataOffset) == 88);
static_assert(offsetof(VDiskMount, readOnly) == 96);
static_assert(offsetof(VDiskMount, padding2) == 97);

static_assert(sizeof(VDiskQuery) == 560);
static_assert(offsetof(VDiskQuery, driveLetter) == 0);
static_assert(offsetof(VDiskQuery, volumeNumber) == 4);
static_assert(offsetof(VDiskQuery, readOnly) == 8);
static_assert(offsetof(VDiskQuery, storeKind) == 12);
static_assert(offsetof(VDiskQuery, dataSize) == 16);
static_assert(offsetof(VDiskQuery, cipherId) == 24);
static_assert(offsetof(VDiskQuery, notWritten) == 28);
static_assert(offsetof(VDiskQuery, bytesRead) == 32);
static_assert(offsetof(VDiskQuery, bytesWritten) == 40);
static_assert(offsetof(VDiskQuery, mountLink) == 48);

static_assert(sizeof(VDiskQueryFile) == 576);
static_assert(offsetof(VDiskQueryFile, fileDevice) == 560);
static_assert(offsetof(VDiskQueryFile, fileInode) == 568);

static_assert(sizeof(VDiskRecodeKeys) == 128);
static_assert(offsetof(VDiskRecodeKeys, recodeFrom) == 0);
static_assert(offsetof(VDiskRecodeKeys, recodeTo) == 4);
static_assert(offsetof(VDiskRecodeKeys, fromKey) == 8);
static_assert(offsetof(VDiskRecodeKeys, toKey) == 64);
static_assert(offsetof(VDiskRecodeKeys, fromPassword) == 120);
static_assert(offsetof(VDiskRecodeKeys, toPassword) == 124);

static_assert(sizeof(VDiskRecodeBuffer) == 16);
static_assert(offsetof(VDiskRecodeBuffer, buffer) == 0);
static_assert(offsetof(VDiskRecodeBuffer, length) == 4);
static_assert(offsetof(VDiskRecodeBuffer, position) == 8);

static_assert(sizeof(VDiskRecodeSessionBuffer) == 24);
static_assert(offsetof(VDiskRecodeSessionBuffer, session) == 16);

// The least input length each request needs.
constexpr uint32_t ReserveLength = sizeof(VDiskReserve);
constexpr uint32_t UnmountLength = 8;
constexpr uint32_t MountLength = sizeof(VDiskMount);
constexpr uint32_t QueryLength = sizeof(VDiskQuery);
constexpr uint32_t QueryFileLength = sizeof(VDiskQueryFile);
constexpr uint32_t RecodeKeysLength = sizeof(VDiskRecodeKeys);
constexpr uint32_t RecodeBufferLength = sizeof(VDiskRecodeBuffer);
constexpr uint32_t RecodeSessionLength = 8;
constexpr uint32_t RecodeSessionBufferLength = sizeof(VDiskRecodeSessionBuffer);

} // namespace VDisk
