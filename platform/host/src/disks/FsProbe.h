// Recognising a file system from a volume's first sectors.
#pragma once

#include <cstdint>
#include <string>

namespace Host::Disks {

enum class FsKind { None, Fat12, Fat16, Fat32, Ntfs, Ext4 };

struct FsInfo {
    FsKind kind = FsKind::None;
    std::string label;
    uint32_t serial = 0;
};

// From the first 4 KiB of a volume.
FsInfo probeFileSystem(const uint8_t* head, size_t size);
const char* fsName(FsKind kind); // "FAT", "FAT32", "NTFS", "EXT4"; "" for none
// Whether the running kernel has a driver of its own for `type` ("vfat", "ntfs3", "ext4").
bool kernelHasFileSystem(const char* type);

} // namespace Host::Disks
