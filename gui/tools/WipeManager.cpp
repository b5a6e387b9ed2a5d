/*
 * Builds the list of things to wipe and runs it. importPath resolves a path as the kernel would
 * and, for a folder, appends each regular file under it before the folder itself. run splits the
 * list into files and folders and queues two builder tasks sharing local state: the first wipes
 * and unlinks each file, remembering failures in a set; the second removes each folder bottom-up,
 * keeping every regular file that still holds bytes. After builder.run the list is cut down to the
 * failures and, after a cancel, to what still exists.
 */
#include "WipeManager.h"

#include "PelkUtilities/Translate.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace PelkTools {

namespace {

// The walk's total is unknown, so the import bar counts 0 to 1000 and starts again at 0.
constexpr int ImportRange = 1000;
// Compared by value in removeFolderAt: a child folder failing with this text has already reported
// its kept files, so its parent does not add a second entry for it.
constexpr char KeptFilesReason[] = "still holds files that could not be wiped";

// A path ending in a slash has an empty filename, so "/a/b/" is shown whole.
std::string nameOf(const std::string& path) {
    std::string name = fs::path(path).filename().string();
    return name.empty() ? path : name;
}

std::string stageText(const char* verb, const std::string& path) {
    return PelkUtilities::translate(verb) + " \"" + nameOf(path) + "\"...";
}

// lstat, so a link whose target is gone still counts as present.
bool existsNoFollow(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

class CFolder final {
public:
    explicit CFolder(int fd) : m_fd(fd) {}
    ~CFolder() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CFolder(const CFolder&) = delete;
    CFolder& operator=(const CFolder&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// The names in a folder opened by descriptor.
bool namesIn(int folder, std::vector<std::string>& names, std::string& reason) {
    // closedir closes the descriptor fdopendir took over, so a fresh descriptor for "." is opened
    // and the caller's own stays with its CFolder; if fdopendir fails, that fresh one is closed
    // here.
    const int copy = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (listing == nullptr) {
        reason = std::strerror(errno);
        if (copy >= 0)
            ::close(copy);
        return false;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(listing);
    return true;
}

// Removes the folder leaf of parent and what is left in it, never following a link (a link is
// removed as itself). A regular file with content is never removed here: it either failed its
// wipe or was never listed (a folder that could not be read, a file added since), and its data
// is still there. A folder its owner may not read, write or enter gets that permission first.
// False with reason when anything is left; files kept unlisted are added to unwiped.
bool removeFolderAt(int parent, const std::string& leaf, const std::string& path,
                    const std::set<std::string>& failed, std::vector<tWipeFailure>& unwiped,
                    std::string& reason) {
    // A folder already gone, for instance removed together with an outer listed folder, counts as
    // removed.
    struct stat info {};
    if (::fstatat(parent, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return true;
    if (!S_ISDIR(info.st_mode)) {
        reason = "no longer a folder";
        return false;
    }
    // Owner read, write and search are added so the folder can be listed, entered and emptied;
    // 07777 keeps the other permission bits.
    if ((info.st_mode & S_IRWXU) != S_IRWXU)
        ::fchmodat(parent, leaf.c_str(), (info.st_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW);
    const CFolder folder(
        ::openat(parent, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::vector<std::string> names;
    if (folder.get() < 0 || !namesIn(folder.get(), names, reason)) {
        if (folder.get() < 0)
            reason = std::strerror(errno);
        return false;
    }
    bool whole = true;
    for (const std::string& name : names) {
        const std::string child = path + "/" + name;
        struct stat entry {};
        // A child that vanished since the listing is skipped.
        if (::fstatat(folder.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(entry.st_mode)) {
            std::string inner;
            if (!removeFolderAt(folder.get(), name, child, failed, unwiped, inner)) {
                // Any other failure of a child folder is recorded here under the child's path;
                // KeptFilesReason means its files were already added by the recursive call.
                if (inner != KeptFilesReason)
                    unwiped.push_back({child, inner});
                whole = false;
            }
            continue;
        }
        // A nonempty regular file is kept and blocks the folder's removal; one in failed was
        // already reported by the wipe task. Empty files, links, devices and the like hold no file
        // data and are unlinked as they are.
        if (S_ISREG(entry.st_mode) && entry.st_size > 0) {
            if (!failed.count(child))
                unwiped.push_back({child, PelkUtilities::translate("not wiped: it was not found "
                                                                   "when the folder was listed")});
            whole = false;
            continue;
        }
        if (::unlinkat(folder.get(), name.c_str(), 0) != 0) {
            unwiped.push_back({child, std::strerror(errno)});
            whole = false;
        }
    }
    // Anything kept means the folder is not empty, so its removal is not attempted.
    if (!whole) {
        reason = KeptFilesReason;
        return false;
    }
    if (::unlinkat(parent, leaf.c_str(), AT_REMOVEDIR) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    return true;
}

// The path as the kernel resolves it: the folders on the way with their links and ".."
// resolved, the last name as it is (a link there is listed as the link). Trailing slashes do
// not turn a link to a folder into the folder. Empty when the way does not exist.
std::string resolvedPath(const std::string& given) {
    std::string path = given;
    // Trailing slashes go so "link/" ends in the link's own name; the size check keeps "/" intact.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const fs::path asGiven(path);
    const std::string leaf = asGiven.filename().string();
    std::error_code code;
    // Root, "." or ".." has no name to keep apart, so the whole path is canonicalized: "a/.."
    // becomes a's parent.
    if (leaf.empty() || leaf == "." || leaf == "..") {
        const fs::path whole = fs::canonical(asGiven, code);
        return code ? std::string() : whole.string();
    }
    // Only the folder part is canonicalized and the last name appended unresolved: "dir/link"
    // keeps link as itself, and in "link/../x" the parent "link/.." resolves through the link's
    // target.
    const fs::path folder =
        fs::canonical(asGiven.has_parent_path() ? asGiven.parent_path() : fs::path("."), code);
    return code ? std::string() : (folder / leaf).string();
}

} // namespace

// Each bound is inclusive: 1024 gives "1024 bytes", 1025 gives "1.00 KB", and 1048576 gives
// "1024.00 KB".
std::string wipeSizeText(uint64_t bytes) {
    char text[64];
    if (bytes == 0)
        return "";
    if (bytes <= 1024)
        std::snprintf(text, sizeof text, "%ld %s", static_cast<long>(bytes),
                      PelkUtilities::translate("bytes").c_str());
    else if (bytes <= 1048576)
        std::snprintf(text, sizeof text, "%0.2f %s", double(bytes) / 1024.0,
                      PelkUtilities::translate("KB").c_str());
    else if (bytes <= 1073741824)
        std::snprintf(text, sizeof text, "%0.2f %s", double(bytes) / 1048576.0,
                      PelkUtilities::translate("MB").c_str());
    else
        std::snprintf(text, sizeof text, "%0.2f %s", double(bytes) / 1073741824.0,
                      PelkUtilities::translate("GB").c_str());
    return text;
}

bool CWipeManager::listed(const std::string& path) const {
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [&](const tWipeEntry& e) { return e.path == path; });
}

// A path already listed keeps its first entry and size.
void CWipeManager::append(const std::string& path, bool folder, uint64_t size) {
    if (!listed(path))
        m_entries.push_back({path, folder, size});
}

// An index past the end is ignored.
void CWipeManager::removeEntry(size_t index) {
    if (index < m_entries.size())
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(index));
}

bool CWipeManager::importPath(const std::string& given, IToolProgress* progress) {
    // An empty path, or one whose way does not exist (resolvedPath returns empty), is ignored and
    // counts as not cancelled.
    const std::string path = given.empty() ? std::string() : resolvedPath(given);
    struct stat info {};
    if (path.empty() || ::lstat(path.c_str(), &info) != 0)
        return true;
    if (!S_ISDIR(info.st_mode)) {
        // Listed as chosen, a link included: its wipe refuses to follow it and says so.
        append(path, false, S_ISREG(info.st_mode) ? static_cast<uint64_t>(info.st_size) : 0);
        return true;
    }
    int position = 0;
    std::error_code code;
    // The iterator does not enter linked folders; linked files are skipped below.
    for (fs::recursive_directory_iterator
             it(path, fs::directory_options::skip_permission_denied, code),
         end;
         !code && it != end; it.increment(code)) {
        const fs::file_status status = it->symlink_status(code);
        // symlink_status does not follow, so a link to a file is not regular and is skipped.
        if (code || !fs::is_regular_file(status))
            continue;
        const std::string file = it->path().string();
        append(file, false, static_cast<uint64_t>(it->file_size(code)));
        if (progress != nullptr) {
            progress->setText(nameOf(file).c_str());
            progress->processMessages();
            position = position == ImportRange ? 0 : position + 1;
            progress->setPos(position);
            if (progress->isCancelled())
                return false;
        }
    }
    append(path, true, 0);
    return true;
}

namespace {

// Deletes a wiped file through the same link-free way that reached it.
bool removeWipedFile(const std::string& path) {
    std::string leaf, reason;
    const CFolder parent(openParentFolder(path, leaf, reason));
    if (parent.get() < 0)
        return false;
    return ::unlinkat(parent.get(), leaf.c_str(), 0) == 0 || errno == ENOENT;
}

} // namespace

tWipeRun CWipeManager::run(PelkUtilities::IBuilder& builder, PelkUtilities::HWND parent,
                           const tWipeHooks& hooks) {
    std::vector<std::string> files, folders;
    // Folders stay in list order; one already removed with an outer folder is found missing by
    // removeFolderAt and counts as removed.
    for (const tWipeEntry& entry : m_entries)
        (entry.folder ? folders : files).push_back(entry.path);
    tWipeRun result;
    // The tasks capture files, folders, failed and result by reference and run inside builder.run,
    // which is called before these locals go out of scope.
    std::set<std::string> failed; // kept by the cleanup: they still hold their data

    builder.addTask(PelkUtilities::translate("Wiping files").c_str(),
                    [&](PelkUtilities::IBuilder* b) {
                        PelkUtilities::translateWindow(b->getWindow());
                        b->enableCancel(true);
                        b->showSecondLine(true);
                        for (size_t i = 0; i < files.size(); ++i) {
                            b->setStageText(stageText("Wiping", files[i]).c_str());
                            std::string reason;
                            struct stat before {};
                            // The link count is read before the wipe because the removal lowers
                            // it; lstat keeps a symbolic link from being counted as its target.
                            const bool linked = ::lstat(files[i].c_str(), &before) == 0 &&
                                                S_ISREG(before.st_mode) && before.st_nlink > 1;
                            const eWipeFile wiped = wipeFile(files[i], b, reason, hooks);
                            if (wiped == eWipeFile::Wiped && linked)
                                result.warnings.push_back(
                                    {files[i], PelkUtilities::translate(
                                                   "has other names (hard links): they remain, "
                                                   "holding the overwritten bytes")});
                            // Returning before the removal leaves the partly overwritten file on
                            // disk, so it stays in the list afterwards.
                            if (wiped == eWipeFile::Cancelled)
                                return false;
                            if (wiped == eWipeFile::Failed) {
                                // Not deleted: a file that kept its data must not vanish from
                                // sight.
                                result.failures.push_back({files[i], reason});
                                failed.insert(files[i]);
                            } else if (!removeWipedFile(files[i])) {
                                result.failures.push_back(
                                    {files[i], PelkUtilities::translate("overwritten, but not deleted") +
                                                   ": " + std::strerror(errno)});
                                failed.insert(files[i]);
                            }
                            // The second bar is filled after every file, whether it was wiped or
                            // failed.
                            b->setProgress2(100);
                            b->processMessages();
                            // With three files the first bar shows 33, 66, then 100.
                            b->setProgress(static_cast<int>((i + 1) * 100 / files.size()));
                            if (b->isCancelled())
                                return false;
                        }
                        return true;
                    });
    builder.addTask(PelkUtilities::translate("Cleanup...").c_str(),
                    [&](PelkUtilities::IBuilder* b) {
                        b->enableCancel(true);
                        b->showSecondLine(false);
                        for (size_t i = 0; i < folders.size(); ++i) {
                            b->setStageText(stageText("Deleting", folders[i]).c_str());
                            std::string reason, leaf;
                            const CFolder parent(openParentFolder(folders[i], leaf, reason));
                            std::vector<tWipeFailure> unwiped;
                            // If the parent cannot be opened, removeFolderAt is not called and the
                            // reason set by openParentFolder is reported.
                            const bool removed =
                                parent.get() >= 0 &&
                                removeFolderAt(parent.get(), leaf, folders[i], failed, unwiped,
                                               reason);
                            result.failures.insert(result.failures.end(), unwiped.begin(),
                                                   unwiped.end());
                            if (!removed)
                                result.failures.push_back({folders[i], reason});
                            b->processMessages();
                            b->setProgress(static_cast<int>((i + 1) * 100 / folders.size()));
                            if (b->isCancelled())
                                return false;
                        }
                        return true;
                    });
    builder.setCancelQuestion(
        PelkUtilities::translate("Are you sure to cancel operation ?").c_str());
    result.completed = builder.run(parent, PelkUtilities::translate("Wiping...").c_str());

    // What is gone leaves the list; what failed or was not reached stays.
    std::vector<tWipeEntry> left;
    // A completed run drops every entry without a failure under its own path. A folder that kept
    // files stays through its own KeptFilesReason entry; after a cancel, anything lstat still
    // finds stays as well.
    for (const tWipeEntry& entry : m_entries) {
        const bool isFailure =
            std::any_of(result.failures.begin(), result.failures.end(),
                        [&](const tWipeFailure& f) { return f.path == entry.path; });
        if (isFailure || (!result.completed && existsNoFollow(entry.path)))
            left.push_back(entry);
    }
    m_entries = std::move(left);
    return result;
}

} // namespace PelkTools
