/*
 * Writes a tool's output to a hidden temporary file in the destination's folder and renames it
 * over the destination on commit. create comes first, then any number of writes, then commit.
 * abandon, also run by the destructor, closes and removes a temporary file that was not committed.
 */
#include "TemporaryOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace PelkTools {

namespace {

std::string errorText(int code) {
    return std::strerror(code);
}

// The process's file-creation mask, read without changing it (umask() would, for every
// thread at once).
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    // The kernel gives the mask in octal on the Umask line; if that line is missing, 022 is
    // assumed.
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    return 022;
}

void syncFolderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

CTemporaryOutput::~CTemporaryOutput() {
    abandon();
}

bool CTemporaryOutput::create(const std::string& destination, std::string& error) {
    // Calling create again removes any earlier temporary file that was not committed.
    abandon();
    const std::filesystem::path target(destination);
    if (target.filename().empty()) {
        error = "'" + destination + "' names no file";
        return false;
    }
    std::error_code code;
    // An error while checking counts as not a folder, so a destination that does not exist yet
    // passes.
    if (std::filesystem::is_directory(target, code)) {
        error = "'" + destination + "' is a folder";
        return false;
    }
    std::string hidden(".");
    hidden += target.filename().string();
    hidden += ".quorlin-XXXXXX";
    // For report.txt the pattern is .report.txt.quorlin-XXXXXX in the same folder, so the final
    // rename stays within one file system. mkostemp replaces the six X with a unique suffix.
    const std::string pattern = (target.parent_path() / hidden).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    m_fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (m_fd < 0) {
        error = errorText(errno);
        return false;
    }
    ::fchmod(m_fd, 0666 & ~currentUmask()); // as a plain create would make it
    m_destination = destination;
    m_temporary = name.data();
    return true;
}

bool CTemporaryOutput::write(const void* data, size_t length, std::string& error) {
    const auto* at = static_cast<const uint8_t*>(data);
    while (length > 0) {
        const ssize_t done = ::write(m_fd, at, length);
        if (done < 0) {
            if (errno == EINTR)
                continue;
            error = errorText(errno);
            return false;
        }
        at += done;
        length -= static_cast<size_t>(done);
    }
    return true;
}

bool CTemporaryOutput::commit(std::string& error) {
    struct stat existing {};
    const bool replacing = ::lstat(m_destination.c_str(), &existing) == 0;
    // A destination that did not exist has nothing to lose, so the data sync is skipped for it.
    if (replacing && ::fdatasync(m_fd) != 0) {
        error = errorText(errno);
        return false;
    }
    if (::close(m_fd) != 0) {
        // The descriptor is dropped even when close fails, so abandon does not close it twice. The
        // temporary file remains for abandon to remove.
        m_fd = -1;
        error = errorText(errno);
        return false;
    }
    m_fd = -1;
    if (::rename(m_temporary.c_str(), m_destination.c_str()) != 0) {
        error = errorText(errno);
        return false;
    }
    // After the rename there is nothing left for abandon to unlink.
    m_temporary.clear();
    // Syncing the folder makes the rename itself reach the disk.
    if (replacing)
        syncFolderOf(m_destination);
    return true;
}

void CTemporaryOutput::abandon() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temporary.empty())
        ::unlink(m_temporary.c_str());
    m_temporary.clear();
}

} // namespace PelkTools
