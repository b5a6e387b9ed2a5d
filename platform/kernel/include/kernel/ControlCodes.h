// The system's control codes and records that several layers send or serve: file-system
// controls on a volume, the mount manager's arrival notice, and the disk and mounted-device
// requests that a volume device answers (all METHOD_BUFFERED). Defined here once for the
// kernel layer, the host, the user-mode layer and the driver.
#pragma once

#include <cstddef>
#include <cstdint>

namespace SystemCodes {

// Device type goes from bit 16 up, access in bits 14–15, function in bits 2–13 and method in bits
// 0–1. Nothing masks the fields, so each must fit its width. For example, (0x9, 6, 0, 0) gives
// 0x90000 | 0x18 = 0x00090018.
constexpr uint32_t controlCode(uint32_t deviceType, uint32_t function, uint32_t method,
                               uint32_t access) {
    return (deviceType << 16) | (access << 14) | (function << 2) | method;
}

constexpr uint32_t FileDeviceFileSystem = 0x9;
constexpr uint32_t FileDeviceMountManager = 0x6D;
constexpr uint32_t MethodBuffered = 0;
// 3 << 14 sets both access bits, 0xC000.
constexpr uint32_t ReadWriteAccess = 3;

} // namespace SystemCodes

// File-system controls on a volume handle.
constexpr uint32_t FSCTL_LOCK_VOLUME =
    SystemCodes::controlCode(SystemCodes::FileDeviceFileSystem, 6, SystemCodes::MethodBuffered, 0);
// Function 7 shifted by 2 gives 0x1C, and with the device type gives 0x0009001C.
constexpr uint32_t FSCTL_UNLOCK_VOLUME =
    SystemCodes::controlCode(SystemCodes::FileDeviceFileSystem, 7, SystemCodes::MethodBuffered, 0);
// Function 8 gives 0x20, so 0x00090020.
constexpr uint32_t FSCTL_DISMOUNT_VOLUME =
    SystemCodes::controlCode(SystemCodes::FileDeviceFileSystem, 8, SystemCodes::MethodBuffered, 0);
// The asserts pin each built code to its value, so a change in controlCode's layout stops the
// build.
static_assert(FSCTL_LOCK_VOLUME == 0x00090018 && FSCTL_UNLOCK_VOLUME == 0x0009001C &&
              FSCTL_DISMOUNT_VOLUME == 0x00090020);

// The mount manager "\\.\MountPointManager": a new volume announces itself.
constexpr uint32_t IOCTL_MOUNTMGR_VOLUME_ARRIVAL_NOTIFICATION =
    SystemCodes::controlCode(SystemCodes::FileDeviceMountManager, 11, SystemCodes::MethodBuffered,
                             SystemCodes::ReadWriteAccess);
// (0x6D << 16) | (3 << 14) | (11 << 2) = 0x6D0000 | 0xC000 | 0x2C = 0x006DC02C.
static_assert(IOCTL_MOUNTMGR_VOLUME_ARRIVAL_NOTIFICATION == 0x006DC02C);

namespace Disk {

// These codes are written as literal values rather than built with controlCode. Every layer that
// includes this header compares against them exactly.
constexpr uint32_t IOCTL_DISK_GET_DRIVE_GEOMETRY = 0x70000;
constexpr uint32_t IOCTL_DISK_GET_MEDIA_TYPES = 0x70C00;
constexpr uint32_t IOCTL_DISK_VERIFY = 0x70014;
constexpr uint32_t IOCTL_DISK_IS_WRITABLE = 0x70024;
constexpr uint32_t IOCTL_DISK_GET_PARTITION_INFO_EX = 0x70048;
constexpr uint32_t IOCTL_DISK_GET_PARTITION_INFO = 0x74004;
constexpr uint32_t IOCTL_DISK_GET_LENGTH_INFO = 0x7405C;
constexpr uint32_t IOCTL_DISK_CHECK_VERIFY = 0x74800;
constexpr uint32_t IOCTL_STORAGE_CHECK_VERIFY2 = 0x2D0800;
constexpr uint32_t IOCTL_STORAGE_CHECK_VERIFY = 0x2D4800;
constexpr uint32_t IOCTL_DISK_SET_PARTITION_INFO = 0x7C008;
constexpr uint32_t IOCTL_MOUNTDEV_QUERY_UNIQUE_ID = 0x4D0000;
constexpr uint32_t IOCTL_MOUNTDEV_QUERY_DEVICE_NAME = 0x4D0008;
constexpr uint32_t IOCTL_MOUNTDEV_QUERY_SUGGESTED_LINK_NAME = 0x4D000C;
constexpr uint32_t IOCTL_MOUNTDEV_LINK_CREATED = 0x4D0010;

constexpr uint32_t FixedMedia = 12;
constexpr uint32_t PartitionStyleMbr = 0;

// 8 + 4 × 4 = 24 bytes, with no padding.
struct DISK_GEOMETRY {
    int64_t Cylinders;
    uint32_t MediaType;
    uint32_t TracksPerCylinder;
    uint32_t SectorsPerTrack;
    uint32_t BytesPerSector;
};

// 28 bytes of fields, padded to 32 for the int64 alignment.
struct PARTITION_INFORMATION {
    int64_t StartingOffset;
    int64_t PartitionLength;
    uint32_t HiddenSectors;
    uint32_t PartitionNumber;
    uint8_t PartitionType;
    uint8_t BootIndicator;
    uint8_t RecognizedPartition;
    uint8_t RewritePartition;
};

// Three bytes and one padding byte put HiddenSectors at 4, for 8 bytes in all.
struct PARTITION_INFORMATION_MBR {
    uint8_t PartitionType;
    uint8_t BootIndicator;
    uint8_t RecognizedPartition;
    uint32_t HiddenSectors;
};

// 16 + 16 + 8 + 36 × 2 = 112 bytes.
struct PARTITION_INFORMATION_GPT {
    uint8_t PartitionType[16];
    uint8_t PartitionId[16];
    uint64_t Attributes;
    char16_t Name[36];
};

// Four padding bytes after PartitionStyle put StartingOffset at 8. Three more after
// RewritePartition put the union at 32, aligned for the GPT member's uint64, so the size is 32 +
// 112 = 144.
struct PARTITION_INFORMATION_EX {
    uint32_t PartitionStyle;
    int64_t StartingOffset;
    int64_t PartitionLength;
    uint32_t PartitionNumber;
    uint8_t RewritePartition;
    union {
        PARTITION_INFORMATION_MBR Mbr;
        PARTITION_INFORMATION_GPT Gpt;
    };
};

// Length sits at 8, so its last byte ends at 12, and padding makes the size 16. That is why
// VerifyInputLength is 12 and not sizeof.
struct VERIFY_INFORMATION {
    int64_t StartingOffset;
    uint32_t Length;
};

struct SET_PARTITION_INFORMATION {
    uint8_t PartitionType;
};

struct GET_LENGTH_INFORMATION {
    int64_t Length;
};

// Name is a one-element trailing array, so the name's data runs past the declared struct. Name
// starts at offset 2.
struct MOUNTDEV_NAME {
    uint16_t NameLength;
    char16_t Name[1];
};

struct MOUNTDEV_UNIQUE_ID {
    uint16_t UniqueIdLength;
    uint8_t UniqueId[1];
};

// One flag byte and one padding byte put NameLength at 2 and Name at 4.
struct MOUNTDEV_SUGGESTED_LINK_NAME {
    uint8_t UseOnlyIfThereAreNoOtherLinks;
    uint16_t NameLength;
    char16_t Name[1];
};

// The asserts fix each record's size and offsets, so that a field change which would shift the
// bytes other layers read fails to compile.
static_assert(sizeof(DISK_GEOMETRY) == 24);
static_assert(offsetof(DISK_GEOMETRY, MediaType) == 8);
static_assert(offsetof(DISK_GEOMETRY, TracksPerCylinder) == 12);
static_assert(offsetof(DISK_GEOMETRY, SectorsPerTrack) == 16);
static_assert(offsetof(DISK_GEOMETRY, BytesPerSector) == 20);

static_assert(sizeof(PARTITION_INFORMATION) == 32);
static_assert(offsetof(PARTITION_INFORMATION, PartitionLength) == 8);
static_assert(offsetof(PARTITION_INFORMATION, HiddenSectors) == 16);
static_assert(offsetof(PARTITION_INFORMATION, PartitionNumber) == 20);
static_assert(offsetof(PARTITION_INFORMATION, PartitionType) == 24);
static_assert(offsetof(PARTITION_INFORMATION, BootIndicator) == 25);
static_assert(offsetof(PARTITION_INFORMATION, RecognizedPartition) == 26);
static_assert(offsetof(PARTITION_INFORMATION, RewritePartition) == 27);

static_assert(sizeof(PARTITION_INFORMATION_MBR) == 8);
static_assert(offsetof(PARTITION_INFORMATION_MBR, HiddenSectors) == 4);
static_assert(sizeof(PARTITION_INFORMATION_GPT) == 112);
static_assert(sizeof(PARTITION_INFORMATION_EX) == 144);
static_assert(offsetof(PARTITION_INFORMATION_EX, StartingOffset) == 8);
static_assert(offsetof(PARTITION_INFORMATION_EX, PartitionLength) == 16);
static_assert(offsetof(PARTITION_INFORMATION_EX, PartitionNumber) == 24);
static_assert(offsetof(PARTITION_INFORMATION_EX, RewritePartition) == 28);
static_assert(offsetof(PARTITION_INFORMATION_EX, Mbr) == 32);

static_assert(sizeof(VERIFY_INFORMATION) == 16);
static_assert(offsetof(VERIFY_INFORMATION, Length) == 8);
static_assert(sizeof(GET_LENGTH_INFORMATION) == 8);
static_assert(offsetof(MOUNTDEV_NAME, Name) == 2);
static_assert(offsetof(MOUNTDEV_UNIQUE_ID, UniqueId) == 2);
static_assert(offsetof(MOUNTDEV_SUGGESTED_LINK_NAME, NameLength) == 2);
static_assert(offsetof(MOUNTDEV_SUGGESTED_LINK_NAME, Name) == 4);

// Least lengths the volume checks.
constexpr uint32_t VerifyInputLength = 12;

} // namespace Disk
