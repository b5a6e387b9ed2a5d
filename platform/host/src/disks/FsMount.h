// A file system mounted at a letter's folder. The kernel's own driver through a loop device
// where the kernel has one; else ntfs-3g over a loop device (its fsync reaches the volume) or
// fusefat on the exported file, whose writes the export takes through to the volume as they
// are made (fusefat never syncs its image) while its reads come from the page cache. A disk belongs
// to its owner: uid/gid, private mode and permission checks; root keeps access.
#pragma once

#include "Subprocess.h"
#include "disks/FsProbe.h"

#include <memory>
#include <string>
#include <sys/types.h>

namespace Host::Disks {

struct MountRequest {
    FsKind kind = FsKind::None;
    std::string image; // the volume's exported file
    std::string path;  // the letter's folder
    uid_t uid = 0;
    gid_t gid = 0;
    bool readOnly = false;
};

struct FsMount {
    std::string path;
    std::string loopDevice;                 // under a kernel driver or ntfs-3g
    std::unique_ptr<RunningProgram> helper; // the FUSE tool serving it, in the foreground
    bool mounted = false;
    bool readOnly = false;
};

// False with the reason (a tool's own last words where it has any) when nothing got mounted.
bool mountFileSystem(const MountRequest& request, FsMount& out, std::string& error);
// Syncs, then unmounts, and returns once everything written reached the image. Only if nothing
// holds it busy unless `force`; forced, the mount goes at once and the files still open on it
// fail from then on. False when busy.
bool unmountFileSystem(FsMount& mount, bool force);
// Mounts left in `directory` (its entries, or itself) by a host that died: detached, so that
// neither their files nor a letter's folder outlive it.
void detachStaleMounts(const std::string& directory, bool itself);

} // namespace Host::Disks
