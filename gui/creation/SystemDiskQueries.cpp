// The disk facts of this system for the creation checks.
#include "CreationChecks.h"

#include "MountedContainers.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/statvfs.h>

namespace PelkCreation {

namespace {

// Mount points in the mount table write blanks and a few others as \ooo.
std::string unescapeMountPath(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() &&
            std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool isUnder(const std::string& path, const std::string& mountPoint) {
    if (mountPoint == "/")
        return true;
    return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

// The file-system type of the mount holding path, from the mount table (the last, deepest
// mount wins, as the kernel stacks them).
std::string mountTypeOf(const std::string& path) {
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    std::string bestType;
    size_t bestLength = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        fields >> id >> parent >> device >> root >> mountPoint;
        const size_t separator = line.find(" - ");
        if (separator == std::string::npos)
            continue;
        std::istringstream tail(line.substr(separator + 3));
        std::string type;
        tail >> type;
        const std::string point = unescapeMountPath(mountPoint);
        if (isUnder(path, point) && point.size() >= bestLength) {
            bestLength = point.size();
            bestType = type;
        }
    }
    return bestType;
}

} // namespace

tDiskQueries systemDiskQueries() {
    tDiskQueries queries;
    queries.freeBytes = [](const std::string& folder) -> std::optional<uint64_t> {
        struct statvfs info {};
        if (::statvfs(folder.c_str(), &info) != 0)
            return std::nullopt;
        return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
    };
    queries.fileSystemName = [](const std::string& folder) -> std::string {
        std::error_code error;
        const std::string real = std::filesystem::weakly_canonical(folder, error).string();
        if (error)
            return {};
        const std::string type = mountTypeOf(real);
        // Linux mounts FAT12/16 as msdos or vfat alike; vfat is taken as the larger limit.
        if (type == "msdos")
            return "FAT";
        if (type == "vfat" || type == "fuse.fusefat")
            return "FAT32";
        if (type == "ntfs" || type == "ntfs3" || type == "fuseblk")
            return "NTFS";
        return type;
    };
    queries.isMounted = [](const std::string& path) {
        return PelkContainers::containerIsMounted(path);
    };
    return queries;
}

} // namespace PelkCreation
