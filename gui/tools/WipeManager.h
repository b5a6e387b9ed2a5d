// The wipe manager without its dialog: the list of files and folders to destroy, and the
// run that overwrites every file, deletes it, then deletes the folders.
#pragma once

#include "ToolProgress.h"
#include "WipeFile.h"

#include "PelkUtilities/IBuilder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace PelkTools {

struct tWipeEntry {
    std::string path;
    bool folder = false;
    uint64_t size = 0; // 0 for folders
};

struct tWipeFailure {
    std::string path;
    std::string reason;
};

struct tWipeRun {
    bool completed = false; // both tasks ran to their end (not cancelled)
    std::vector<tWipeFailure> failures;
    std::vector<tWipeFailure> warnings; // wiped, but with something the user should know
};

// The list row's size: empty for 0, "%ld bytes" up to 1024, then KB, MB and GB with two
// decimals.
std::string wipeSizeText(uint64_t bytes);

class CWipeManager final {
public:
    // A file is appended; a folder is walked (files only, symbolic links neither listed nor
    // followed) and appended after its files, so it is removed after them. The path is taken
    // as the kernel resolves it ("link/../x" is x beside the link's target); a link given as
    // the path, with a trailing slash or not, is listed as the link and refused by the wipe. A path that does
    // not exist or is listed already is ignored. With a progress, each file found advances
    // it and a cancel stops the walk (the folder itself is then not listed). False when
    // cancelled.
    bool importPath(const std::string& path, IToolProgress* progress = nullptr);

    const std::vector<tWipeEntry>& entries() const { return m_entries; }
    void removeEntry(size_t index);
    void clear() { m_entries.clear(); }

    // Runs the tasks "Wiping files" and "Cleanup..." on the builder. Afterwards the list
    // holds what is still there: the failures, and after a cancel what was not reached.
    tWipeRun run(PelkUtilities::IBuilder& builder, PelkUtilities::HWND parent,
                 const tWipeHooks& hooks = {});

private:
    bool listed(const std::string& path) const;
    void append(const std::string& path, bool folder, uint64_t size);

    std::vector<tWipeEntry> m_entries;
};

} // namespace PelkTools
