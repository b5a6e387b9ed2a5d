/*
 * Finds the processes that use a folder by scanning a /proc-shaped tree. For each numeric process
 * entry it checks the working and root folder links, then every open-file link, then the mapped
 * files. It stops at the first hit. `describeUsers` turns the sorted result into translated lines.
 */
#include "model/DiskUsers.h"

#include "model/TranslatedFormat.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <dirent.h>
#include <fstream>
#include <limits.h>
#include <unistd.h>

namespace QuorlinCore {

namespace {

// Matches only on a path boundary: "/media/a/b" is under "/media/a", but "/media/ab" is not.
bool isUnder(const std::string& path, const std::string& folder) {
    return path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
            path[folder.size()] == '/');
}

bool linkIsUnder(const std::string& link, const std::string& folder) {
    char target[PATH_MAX];
    // `readlink` adds no terminator, so the returned length bounds the string. A failure or an
    // empty target counts as not under.
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    return length > 0 && isUnder(std::string(target, static_cast<size_t>(length)), folder);
}

bool usesFolder(const std::string& process, const std::string& folder) {
    if (linkIsUnder(process + "/cwd", folder) || linkIsUnder(process + "/root", folder))
        return true;
    // An fd folder that cannot be opened, such as another user's, is skipped; a maps file that
    // cannot be opened yields no lines.
    if (DIR* fds = ::opendir((process + "/fd").c_str())) {
        bool found = false;
        while (const dirent* entry = ::readdir(fds)) {
            if (entry->d_name[0] != '.' &&
                linkIsUnder(process + "/fd/" + entry->d_name, folder)) {
                found = true;
                break;
            }
        }
        ::closedir(fds);
        if (found)
            return true;
    }
    // A program run from the disk, or a library of it, is a mapped file.
    std::ifstream maps(process + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // The mapped path starts at the line's first '/'; lines with no path, such as anonymous
        // maps, are skipped.
        const size_t slash = line.find('/');
        if (slash != std::string::npos && isUnder(line.substr(slash), folder))
            return true;
    }
    return false;
}

} // namespace

std::vector<tDiskUser> programsUsing(const std::string& folder, const std::string& procRoot) {
    std::vector<tDiskUser> users;
    std::string root = folder;
    // Trailing slashes are trimmed but "/" is kept: "/media/a//" becomes "/media/a". An empty
    // folder finds nobody.
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    if (root.empty())
        return users;
    DIR* processes = ::opendir(procRoot.c_str());
    if (processes == nullptr)
        return users;
    while (const dirent* entry = ::readdir(processes)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Only names that are entirely digits and positive are processes, so "self" and "1a" are
        // skipped.
        if (pid <= 0 || *end != '\0')
            continue;
        const std::string process = procRoot + "/" + entry->d_name;
        if (!usesFolder(process, root))
            continue;
        tDiskUser user;
        user.pid = static_cast<int>(pid);
        std::ifstream comm(process + "/comm");
        // A missing comm file leaves the name empty.
        std::getline(comm, user.name);
        users.push_back(user);
    }
    ::closedir(processes);
    // `readdir` gives no order, so the list is sorted by process id.
    std::sort(users.begin(), users.end(),
              [](const tDiskUser& a, const tDiskUser& b) { return a.pid < b.pid; });
    return users;
}

// Lines are joined with CRLF. With 10 users and a limit of 8, the text has 8 lines and then "...".
std::string describeUsers(const std::vector<tDiskUser>& users, size_t limit) {
    std::string text;
    const std::string format = translatedFormat("%s (process id %d)");
    for (size_t i = 0; i < users.size() && i < limit; ++i) {
        char line[512];
        // A line longer than 511 characters is cut short by `snprintf`.
        std::snprintf(line, sizeof line, format.c_str(), users[i].name.c_str(), users[i].pid);
        text += (text.empty() ? "" : "\r\n") + std::string(line);
    }
    if (users.size() > limit)
        text += "\r\n...";
    return text;
}

} // namespace QuorlinCore
