// A container file held for a change that rewrites it in place (a cipher change, a new key
// slot, a restored header): an exclusive flock for the whole change. Every mount holds a
// shared one on the file it serves, so a change never starts under a mounted disk, a mount
// never starts under a change, and two changes of one file never run at once, whatever names
// or settings the programs involved use.
#pragma once

#include "FileHandle.h"

#include <string>

namespace PelkContainers {

enum class tLockResult {
    Held,
    InUse,      // mounted, or another change of the same file runs
    CannotOpen, // no such file, no access, or not a regular file
};

class CContainerLock final {
public:
    CContainerLock() = default;
    CContainerLock(const CContainerLock&) = delete;
    CContainerLock& operator=(const CContainerLock&) = delete;

    // Opens path for reading and writing and takes the lock without waiting.
    tLockResult acquire(const std::string& path);
    bool held() const { return m_file.valid(); }
    int fd() const { return m_file.get(); }
    const FileHandle& file() const { return m_file; }
    // A name for exactly the locked file, even if path is renamed or replaced meanwhile: the
    // change opens this, never path again.
    std::string lockedPath() const;
    void release() { m_file.close(); }

private:
    FileHandle m_file;
};

} // namespace PelkContainers
