// The pid file of an instance, locked for the instance's whole life: the lock, not the file's
// existence, says whether a host runs on that runtime directory.
#pragma once

#include <string>
#include <sys/types.h>

namespace Host {

class PidFile final {
public:
    explicit PidFile(std::string path) : m_path(std::move(path)) {}
    ~PidFile();
    PidFile(const PidFile&) = delete;
    PidFile& operator=(const PidFile&) = delete;

    bool acquire(); // false: another host holds it (or it cannot be created)
    // The pid of the host holding the lock, or 0 when none does.
    static pid_t holder(const std::string& path);

private:
    std::string m_path;
    int m_fd = -1;
};

} // namespace Host
