// Overwriting one file with the 35 passes, each flushed to the disk before the next.
#pragma once

#include "PelkUtilities/IBuilder.h"

#include <functional>
#include <string>

namespace PelkTools {

struct tWipeHooks {
    // After each pass reached the disk (tests read the file back here).
    std::function<void(const std::string& path, int pass)> afterPass;
};

enum class eWipeFile { Wiped, Failed, Cancelled };

// The folder holding path, opened one name at a time from "/" (or the current folder for a
// relative path) without following any symbolic link, so that the file reached is the one
// the kernel would open and never one a link on the way leads to. -1 with reason set when a
// folder on the way is missing or a link. leaf is the last name.
int openParentFolder(const std::string& path, std::string& leaf, std::string& reason);

// How much of the wipe buffer a file of this size needs.
size_t wipeBufferBytes(uint64_t fileSize);

// Never follows a symbolic link, not even for a folder on the way, and overwrites only
// regular files. A file without write
// permission for its owner gets it first. Failed: reason says why (read-only, busy, ...).
// builder may be null; with one, its second bar shows the file's progress and its cancel is
// honoured between blocks.
eWipeFile wipeFile(const std::string& path, PelkUtilities::IBuilder* builder, std::string& reason,
                   const tWipeHooks& hooks = {});

} // namespace PelkTools
