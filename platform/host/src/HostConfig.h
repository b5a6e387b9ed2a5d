// Where one system instance lives, and who besides root and an object's creator may use it.
#pragma once

#include <string>
#include <sys/types.h>

namespace Host {

struct HostConfig {
    std::string runtimeDir; // kernel.sock, kernelhost.pid
    std::string stateDir;   // machine.reg, kernelhost.log
    std::string drivesDir;  // mount points of drive letters
    std::string systemDir;  // root that service image paths are relative to
    std::string groupName;  // members may open every object
    gid_t groupId = static_cast<gid_t>(-1);

    // Defaults, then QUORLIN_* variables, then command-line options (--runtime-dir=...).
    static HostConfig fromEnvironment();
    bool applyOption(const std::string& option); // false: not an option we know
    void resolveGroup();

    std::string socketPath() const;
    std::string pidFilePath() const;
    std::string logFilePath() const;
};

} // namespace Host
