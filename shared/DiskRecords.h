// Disk and mount-manager requests that a volume device answers, with their records
// (our own definitions of the usual layouts; all METHOD_BUFFERED).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Disk {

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

struct DISK_GEOMETRY {
    int64_t Cylinders;
    uint32_t MediaType;
    uint32_t TracksPerCylinder;
    uint32_t SectorsPerTrack;
    uint32_t BytesPerSector;
};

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

struct PARTITION_INFORMATION_MBR {
    uint8_t PartitionType;
    uint8_t BootIndicator;
    uint8_t RecognizedPartition;
    uint32_t HiddenSectors;
};

struct PARTITION_INFORMATION_GPT {
    uint8_t PartitionType[16];
    uint8_t PartitionId[16];
    uint64_t Attributes;
    char16_t Name[36];
};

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

struct MOUNTDEV_NAME {
    uint16_t NameLength;
    char16_t Name[1];
};

struct MOUNTDEV_UNIQUE_ID {
    uint16_t UniqueIdLength;
    uint8_t UniqueId[1];
};

struct MOUNTDEV_SUGGESTED_LINK_NAME {
    uint8_t UseOnlyIfThereAreNoOtherLinks;
    uint16_t NameLength;
    char16_t Name[1];
};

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
