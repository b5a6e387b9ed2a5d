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

// Never follows a symbolic link and overwrites only regular files. A file without write
// permission for its owner gets it first. Failed: reason says why (read-only, busy, ...).
// builder may be null; with one, its second bar shows the file's progress and its cancel is
// honoured between blocks.
eWipeFile wipeFile(const std::string& path, PelkUtilities::IBuilder* builder, std::string& reason,
                   const tWipeHooks& hooks = {});

} // namespace PelkTools
