/*
 * Keeps an exclusive, non-blocking flock on the pid file for the object's whole life and writes
 * its pid there. holder() reports that pid only while some process holds the lock.
 */
#include "PidFile.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace Host {

// Only an acquired file is removed, so a host that lost the race never deletes the winner's file.
PidFile::~PidFile() {
    if (m_fd >= 0) {
        ::unlink(m_path.c_str());
        ::close(m_fd);
    }
}

bool PidFile::acquire() {
    int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    // LOCK_NB makes a second host fail at once instead of waiting for the first to exit.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    std::string text = std::to_string(::getpid()) + "\n";
    // Truncating first keeps a longer old pid from leaving digits behind, e.g. "4\n" written over
    // "98765\n".
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.data(), text.size(), 0) < 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

pid_t PidFile::holder(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    pid_t pid = 0;
    // The shared lock fails only while another process holds the exclusive one. If it succeeds,
    // the text is stale and the result stays 0.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        char text[32] = {};
        // Reads at most 31 bytes, so the zeroed last byte ends the text for atoi.
        if (::pread(fd, text, sizeof(text) - 1, 0) > 0) {
            pid = static_cast<pid_t>(std::atoi(text));
        }
    }
    ::close(fd);
    return pid;
}

} // namespace Host
