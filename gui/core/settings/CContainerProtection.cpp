/*
 * Protects files by holding a second hard link to each one and watching its folder. protect()
 * drops what was held and clears old links from the keep folder. For each usable path it then
 * creates the link and an inotify watch on the parent folder, and records both in m_held.
 * processEvents() drains the nonblocking descriptor, and if a held name was deleted, moved away or
 * events were lost, it links every missing name back from its keep link.
 */
#include "settings/CContainerProtection.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace QuorlinCore {

namespace {

std::string stateHome() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // Only an absolute XDG_STATE_HOME counts; otherwise $HOME/.local/state is used, or
    // /root/.local/state when HOME is unset or empty.
    if (state != nullptr && *state == '/')
        return state;
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr && *home ? home : "/root") + "/.local/state";
}

// A stable name per path, so a restarted program finds no stranger in the folder.
std::string keepName(const std::string& path) {
    // Each byte is xored in and the hash is multiplied by the fixed constant, so one path always
    // yields the same 16 hex digits plus ".qvc".
    uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : path)
        hash = (hash ^ c) * 1099511628211ull;
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.qvc", static_cast<unsigned long long>(hash));
    return name;
}

std::string parentOf(const std::string& path) {
    return fs::path(path).parent_path().string();
}

std::string nameOf(const std::string& path) {
    return fs::path(path).filename().string();
}

} // namespace

std::string CContainerProtection::defaultKeepDir() {
    return stateHome() + "/quorlin/keep";
}

CContainerProtection::CContainerProtection(std::string keepDir)
    : m_keepDir(keepDir.empty() ? defaultKeepDir() : std::move(keepDir)) {
    // On failure m_notify stays -1, and then protect() holds nothing and processEvents() returns
    // at once.
    m_notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

CContainerProtection::~CContainerProtection() {
    release();
    if (m_notify >= 0)
        ::close(m_notify);
}

void CContainerProtection::clearKeepDir() {
    // Links left by a program that ended without releasing them hold no one's data any more.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(m_keepDir, error)) {
        if (entry.path().extension() == ".qvc")
            ::unlink(entry.path().c_str());
    }
}

void CContainerProtection::release() {
    std::set<int> watches;
    for (const tHeld& held : m_held) {
        watches.insert(held.watch);
        ::unlink(held.keep.c_str());
    }
    // Folders holding several protected files share one watch.
    for (int watch : watches)
        inotify_rm_watch(m_notify, watch);
    m_held.clear();
}

void CContainerProtection::protect(const std::vector<std::string>& paths) {
    release();
    if (paths.empty() || m_notify < 0)
        return;
    std::error_code error;
    fs::create_directories(m_keepDir, error);
    ::chmod(m_keepDir.c_str(), 0700);
    // The folder now exists and this run's links are already gone, so this removes only links left
    // over from earlier runs.
    clearKeepDir();
    for (const std::string& path : paths) {
        struct stat info {};
        // Relative, missing or non-regular paths are skipped and leave no record.
        if (path.empty() || path[0] != '/' || ::stat(path.c_str(), &info) != 0 ||
            !S_ISREG(info.st_mode))
            continue;
        tHeld held;
        held.path = path;
        held.keep = m_keepDir + "/" + keepName(path);
        held.device = info.st_dev;
        held.inode = info.st_ino;
        ::unlink(held.keep.c_str());
        // EXDEV (another file system) and EPERM (a file the kernel will not let us link) skip.
        if (::link(path.c_str(), held.keep.c_str()) != 0)
            continue;
        // Deleting or renaming a name is an event of its folder, reported with the name in
        // event->name, so the parent is watched. IN_ONLYDIR makes the call fail when the parent is
        // not a directory.
        held.watch = inotify_add_watch(m_notify, parentOf(path).c_str(),
                                       IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR);
        // Without a watch the loss could never be noticed, so the link just made is removed and
        // the path is not held.
        if (held.watch < 0) {
            ::unlink(held.keep.c_str());
            continue;
        }
        m_held.push_back(std::move(held));
    }
}

std::vector<std::string> CContainerProtection::heldPaths() const {
    std::vector<std::string> paths;
    for (const tHeld& held : m_held)
        paths.push_back(held.path);
    return paths;
}

void CContainerProtection::restore(const tHeld& held) {
    struct stat info {};
    if (::lstat(held.path.c_str(), &info) == 0)
        return; // the name is there (put back already, or a new file took it)
    // The keep link shares the inode, so linking it back restores the same file with its data.
    // EEXIST means something recreated the name after the lstat.
    if (::link(held.keep.c_str(), held.path.c_str()) != 0 && errno != EEXIST)
        std::perror(("Quorlin: cannot put back " + held.path).c_str());
}

void CContainerProtection::processEvents() {
    if (m_notify < 0)
        return;
    alignas(struct inotify_event) char buffer[16 * (sizeof(struct inotify_event) + NAME_MAX + 1)];
    bool changed = false;
    for (;;) {
        // The descriptor is nonblocking, so once the queue is empty read returns -1 and the loop
        // ends.
        const ssize_t length = ::read(m_notify, buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + offset);
            // An overflow means events were lost, so every held name may be gone.
            if (event->mask & IN_Q_OVERFLOW)
                changed = true;
            if (event->len != 0) {
                for (const tHeld& held : m_held) {
                    if (held.watch == event->wd && nameOf(held.path) == event->name)
                        changed = true;
                }
            }
            offset += sizeof(struct inotify_event) + event->len;
        }
    }
    if (changed) {
        // restore() does nothing where the name still exists, so restoring all held paths on any
        // match only touches the missing ones.
        for (const tHeld& held : m_held)
            restore(held);
    }
}

} // namespace QuorlinCore
