/*
 * Passes container paths between program starts through files in a per-user folder. post writes
 * the paths NUL-separated into a temporary file, then renames it to a .open name, so a reader
 * never sees a half-written request. take reads every .open file in name order, removes each one
 * and collects their paths. post and take act only when the folder is a real directory owned by
 * the effective user with no group or other permissions.
 */
#include "app/OpenRequests.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace QuorlinCore {

namespace {

constexpr const char* Suffix = ".open";

// XDG_STATE_HOME is used only when it is an absolute path; an unset or empty HOME falls back to
// /root.
std::string defaultFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && *state == '/')
        return std::string(state) + "/quorlin/open";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr && *home ? home : "/root") + "/.local/state/quorlin/open";
}

// Only a folder of our own that nobody else may enter holds requests we act on.
bool privateFolder(const std::string& folder) {
    struct stat info {};
    // lstat does not follow links, so a symbolic link to a directory is refused.
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

} // namespace

COpenRequests::COpenRequests(std::string folder)
    : m_folder(folder.empty() ? defaultFolder() : std::move(folder)) {}

std::string COpenRequests::post(const std::vector<std::string>& paths) const {
    std::error_code error;
    // Creation and chmod errors are ignored here; the privateFolder check afterwards decides
    // whether posting goes on.
    fs::create_directories(m_folder, error);
    ::chmod(m_folder.c_str(), 0700);
    if (!privateFolder(m_folder))
        return {};
    static std::atomic<unsigned> counter{0};
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    char name[80];
    // Names sort by the time of posting, so requests are opened in the order they came.
    std::snprintf(name, sizeof name, "%020lld-%010d-%010u",
                  static_cast<long long>(now.tv_sec) * 1000000000ll + now.tv_nsec,
                  static_cast<int>(::getpid()), counter++);
    const std::string request = m_folder + "/" + name + Suffix;
    const std::string temporary = m_folder + "/" + name + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        // NUL-separated: a path may hold any other character, a line break too.
        for (const std::string& path : paths)
            out << path << '\0';
        if (!out.flush()) {
            std::remove(temporary.c_str());
            return {};
        }
    }
    // Renaming within one folder makes the .open file appear whole, and take ignores the .tmp
    // name.
    if (std::rename(temporary.c_str(), request.c_str()) != 0) {
        std::remove(temporary.c_str());
        return {};
    }
    return request;
}

std::vector<std::string> COpenRequests::take() const {
    std::vector<std::string> paths;
    if (!privateFolder(m_folder))
        return paths;
    std::vector<fs::path> requests;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(m_folder, error))
        if (entry.path().extension() == Suffix && entry.is_regular_file(error))
            requests.push_back(entry.path());
    // Because the names have fixed widths, sorting by path orders the requests by posting time.
    std::sort(requests.begin(), requests.end());
    for (const fs::path& request : requests) {
        std::ifstream in(request, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        // Each request is removed right after it is read, even when the read failed, so it is
        // never taken twice.
        fs::remove(request, error);
        size_t start = 0;
        // Empty segments between consecutive NULs are skipped, and any text after the last NUL is
        // dropped.
        for (size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
            if (end > start)
                paths.push_back(text.substr(start, end - start));
    }
    return paths;
}

void COpenRequests::withdraw(const std::string& request) const {
    std::error_code error;
    fs::remove(request, error);
}

} // namespace QuorlinCore
