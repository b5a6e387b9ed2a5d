#include "WipeManager.h"

#include "PelkUtilities/Translate.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace PelkTools {

namespace {

constexpr int ImportRange = 1000;

std::string nameOf(const std::string& path) {
    std::string name = fs::path(path).filename().string();
    return name.empty() ? path : name;
}

std::string stageText(const char* verb, const std::string& path) {
    return PelkUtilities::translate(verb) + " \"" + nameOf(path) + "\"...";
}

bool isDirectoryNoFollow(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool existsNoFollow(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Removes a folder and what is left in it without following links (a link is removed as
// itself), keeping the files that could not be wiped. A folder its owner may not write to
// gets that permission first. False with reason when anything is left.
bool removeFolder(const std::string& folder, const std::set<std::string>& keep,
                  std::string& reason) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        return true;
    if ((info.st_mode & (S_IWUSR | S_IXUSR)) != (S_IWUSR | S_IXUSR))
        ::chmod(folder.c_str(), (info.st_mode & 07777) | S_IRWXU);
    bool whole = true;
    std::error_code code;
    std::vector<fs::path> children;
    for (fs::directory_iterator it(folder, code), end; !code && it != end; it.increment(code))
        children.push_back(it->path());
    if (code) {
        reason = code.message();
        return false;
    }
    for (const fs::path& child : children) {
        const std::string path = child.string();
        if (keep.count(path)) {
            whole = false;
            continue;
        }
        if (isDirectoryNoFollow(path)) {
            whole = removeFolder(path, keep, reason) && whole;
        } else if (::unlink(path.c_str()) != 0) {
            reason = path + ": " + std::strerror(errno);
            whole = false;
        }
    }
    if (!whole) {
        if (reason.empty())
            reason = "still holds files that could not be wiped";
        return false;
    }
    if (::rmdir(folder.c_str()) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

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

void CWipeManager::append(const std::string& path, bool folder, uint64_t size) {
    if (!listed(path))
        m_entries.push_back({path, folder, size});
}

void CWipeManager::removeEntry(size_t index) {
    if (index < m_entries.size())
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(index));
}

bool CWipeManager::importPath(const std::string& given, IToolProgress* progress) {
    struct stat info {};
    if (given.empty() || ::lstat(given.c_str(), &info) != 0)
        return true;
    fs::path normal = fs::absolute(given).lexically_normal();
    if (normal.filename().empty() && normal.has_relative_path())
        normal = normal.parent_path(); // "folder/" is "folder"
    const std::string path = normal.string();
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

tWipeRun CWipeManager::run(PelkUtilities::IBuilder& builder, PelkUtilities::HWND parent,
                           const tWipeHooks& hooks) {
    std::vector<std::string> files, folders;
    for (const tWipeEntry& entry : m_entries)
        (entry.folder ? folders : files).push_back(entry.path);
    tWipeRun result;
    std::set<std::string> failed; // kept by the cleanup: they still hold their data

    builder.addTask(PelkUtilities::translate("Wiping files").c_str(),
                    [&](PelkUtilities::IBuilder* b) {
                        PelkUtilities::translateWindow(b->getWindow());
                        b->enableCancel(true);
                        b->showSecondLine(true);
                        for (size_t i = 0; i < files.size(); ++i) {
                            b->setStageText(stageText("Wiping", files[i]).c_str());
                            std::string reason;
                            const eWipeFile wiped = wipeFile(files[i], b, reason, hooks);
                            if (wiped == eWipeFile::Cancelled)
                                return false;
                            if (wiped == eWipeFile::Failed) {
                                // Not deleted: a file that kept its data must not vanish from
                                // sight.
                                result.failures.push_back({files[i], reason});
                                failed.insert(files[i]);
                            } else if (::unlink(files[i].c_str()) != 0 && errno != ENOENT) {
                                result.failures.push_back(
                                    {files[i], PelkUtilities::translate("overwritten, but not deleted") +
                                                   ": " + std::strerror(errno)});
                                failed.insert(files[i]);
                            }
                            b->setProgress2(100);
                            b->processMessages();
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
                            std::string reason;
                            if (!removeFolder(folders[i], failed, reason))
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
