// File systems on a volume: recognising one from its first sectors, mounting it at a letter's
// folder (the kernel's own driver through a loop device where the kernel has one, else
// ntfs-3g or fusefat), making one (mkfs.*) and labelling it. Tools run with fork/exec and an
// argument vector, never through a shell.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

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

// Runs a program (searched in PATH) and waits; its exit status, or -1. Output is dropped
// unless `output` is given.
int runProgram(const std::vector<std::string>& argv, std::string* output = nullptr);
// Starts a program without waiting; its pid, or -1.
pid_t startProgram(const std::vector<std::string>& argv);

// A mounted file system.
struct FsMount {
    std::string path;       // mount point
    std::string loopDevice; // kernel driver through this loop device (empty for FUSE tools)
    pid_t helper = -1;      // the FUSE tool serving it, run in the foreground
    bool mounted = false;
    bool readOnly = false;
};

bool kernelHasFileSystem(const char* type);
// Mounts the image (the exported volume file) at `path`, owned by uid/gid where the driver
// takes such options; read-only (loop device, mount and tool alike) when `readOnly`.
bool mountFileSystem(FsKind kind, const std::string& image, const std::string& path, uid_t uid,
                     gid_t gid, bool readOnly, FsMount& out, std::string& error);
// Syncs, then unmounts, and returns once everything written reached the image. Only if nothing
// holds it busy unless `force`; forced, the mount goes at once and the files still open on it
// fail from then on. False when busy.
bool unmountFileSystem(FsMount& mount, bool force);

// Makes a file system of `format` ("FAT", "FAT32", "NTFS", "EXT4") on the image.
bool makeFileSystem(const std::string& format, const std::string& image, uint64_t size,
                    const std::string& label, uid_t owner, gid_t group, std::string& error);
// Labels: at most 11 characters for FAT, 16 bytes for ext4, 128 for NTFS; printable, no
// quotes or path characters.
bool validLabel(FsKind kind, const std::string& label);
bool setLabel(FsKind kind, const std::string& image, const std::string& label);
std::string ntfsLabel(const std::string& image);

} // namespace Host::Disks
