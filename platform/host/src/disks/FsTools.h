// Making a file system on a volume's image (mkfs.*) and reading or setting its label. The tools
// run with an argument vector, never through a shell.
#pragma once

#include "disks/FsProbe.h"

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace Host::Disks {

// Makes a file system of `format` ("FAT", "FAT32", "NTFS", "EXT4") on the image; an ext4 root
// belongs to owner:group.
bool makeFileSystem(const std::string& format, const std::string& image, uint64_t size,
                    const std::string& label, uid_t owner, gid_t group, std::string& error);
// Labels: at most 11 characters for FAT, 16 bytes for ext4, 128 for NTFS; printable, no
// quotes or path characters.
bool validLabel(FsKind kind, const std::string& label);
bool setLabel(FsKind kind, const std::string& image, const std::string& label);
std::string ntfsLabel(const std::string& image);

} // namespace Host::Disks
