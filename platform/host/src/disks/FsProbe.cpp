/*
 * Recognises a file system from fixed offsets in a volume's first 4 KiB, reading its label and
 * little-endian serial from the layout that matched. The ext superblock is tried first; the
 * boot-sector signature then gates the NTFS and FAT checks. Anything unmatched stays FsKind::None
 * with an empty label and zero serial.
 */
#include "disks/FsProbe.h"

#include <cstring>
#include <fstream>

namespace Host::Disks {

namespace {

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Cuts at the first NUL, then drops trailing spaces; for example, the 11 bytes "DATA" plus seven
// spaces give "DATA".
std::string trimmed(const uint8_t* p, size_t n) {
    std::string s(reinterpret_cast<const char*>(p), n);
    s = s.substr(0, s.find('\0'));
    while (!s.empty() && s.back() == ' ') {
        s.pop_back();
    }
    return s;
}

} // namespace

FsInfo probeFileSystem(const uint8_t* head, size_t size) {
    FsInfo info;
    // A shorter buffer yields None without any byte being read.
    if (size < 4096) {
        return info;
    }
    // Checked before the boot signature because the ext superblock sits at 1024 and needs nothing
    // at 510.
    if (head[1080] == 0x53 && head[1081] == 0xEF) { // ext2/3/4 superblock magic
        info.kind = FsKind::Ext4;
        info.label = trimmed(head + 1024 + 120, 16);
        info.serial = le32(head + 1024 + 104);
        return info;
    }
    if (head[510] != 0x55 || head[511] != 0xAA) {
        return info;
    }
    if (std::memcmp(head + 3, "NTFS    ", 8) == 0) {
        info.kind = FsKind::Ntfs;
        info.serial = le32(head + 72);
        return info; // its label lives in the MFT: ntfsLabel()
    }
    if (std::memcmp(head + 82, "FAT32   ", 8) == 0) {
        info.kind = FsKind::Fat32;
        info.serial = le32(head + 67);
        info.label = trimmed(head + 71, 11);
    } else if (std::memcmp(head + 54, "FAT12   ", 8) == 0 ||
               std::memcmp(head + 54, "FAT16   ", 8) == 0) {
        // Byte 58 is the fifth character of the type text at 54: '2' in "FAT12", '6' in "FAT16".
        info.kind = head[58] == '2' ? FsKind::Fat12 : FsKind::Fat16;
        info.serial = le32(head + 39);
        info.label = trimmed(head + 43, 11);
    }
    // FAT's placeholder label counts as no label.
    if (info.label == "NO NAME") {
        info.label.clear();
    }
    return info;
}

const char* fsName(FsKind kind) {
    switch (kind) {
    case FsKind::Fat12:
    case FsKind::Fat16:
        return "FAT";
    case FsKind::Fat32:
        return "FAT32";
    case FsKind::Ntfs:
        return "NTFS";
    case FsKind::Ext4:
        return "EXT4";
    default:
        return "";
    }
}

bool kernelHasFileSystem(const char* type) {
    std::ifstream in("/proc/filesystems");
    std::string line;
    while (std::getline(in, line)) {
        size_t tab = line.find('\t');
        // Each line is a name after a tab, with an optional "nodev" before it; only an exact match
        // of the name counts.
        if (tab != std::string::npos && line.substr(tab + 1) == type) {
            return true;
        }
    }
    return false;
}

} // namespace Host::Disks
