// Keeps favourite and start-up containers from being lost to a delete or a rename by another
// program. Linux has no share mode that forbids deleting an open file, so each protected file
// gets a hidden hard link in the user's state directory, and when inotify reports its name gone
// (removed or renamed away) the name is linked back from there. Files on another file system
// than the state directory, or that may not be linked, are skipped silently.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace QuorlinCore {

class CContainerProtection final {
public:
    // keepDir: where the hidden links live (created 0700); empty: $XDG_STATE_HOME/quorlin/keep.
    explicit CContainerProtection(std::string keepDir = {});
    ~CContainerProtection();
    CContainerProtection(const CContainerProtection&) = delete;
    CContainerProtection& operator=(const CContainerProtection&) = delete;

    // Releases what is held, then protects these paths (exact, already free of duplicates).
    void protect(const std::vector<std::string>& paths);
    void release();

    // The paths actually held (linked and watched).
    std::vector<std::string> heldPaths() const;

    // inotify's descriptor: readable when a watched folder changed. -1 when inotify is missing.
    int notifyDescriptor() const { return m_notify; }
    // Reads the pending events and puts back every protected name that went missing.
    void processEvents();

    static std::string defaultKeepDir();

private:
    struct tHeld {
        std::string path;
        std::string keep;
        dev_t device = 0;
        ino_t inode = 0;
        int watch = -1;
    };

    void restore(const tHeld& held);
    void clearKeepDir();

    std::string m_keepDir;
    int m_notify = -1;
    std::vector<tHeld> m_held;
};

} // namespace QuorlinCore
