// A flush on a disk reaches the container files with fdatasync. The driver writes its
// containers past the page cache (O_DIRECT), which still leaves the disk's own cache and the
// file's block map to be made durable; the files are the writable O_DIRECT ones this process
// holds, since only the driver's stores open files so.
#pragma once

namespace Host::Disks {

// 0, or -errno of the first that failed.
int syncContainers();

} // namespace Host::Disks
