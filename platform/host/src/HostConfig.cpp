/*
 * Builds a HostConfig from built-in defaults, overridden by non-empty QUORLIN_* environment
 * variables. applyOption then overrides single fields from --name=value arguments, and
 * resolveGroup turns the group name into a gid. The path helpers join the runtime or state
 * directory with fixed file names.
 */
#include "HostConfig.h"

#include "host/Protocol.h"

#include <cstdlib>
#include <grp.h>
#include <unistd.h>

// Set from the install prefix by the build.
#ifndef QUORLIN_INSTALLED_SYSTEM_DIR
#define QUORLIN_INSTALLED_SYSTEM_DIR "/usr/lib/quorlin"
#endif

namespace Host {

namespace {

std::string envOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    // A variable set to nothing counts as unset and takes the fallback.
    return value && *value ? value : fallback;
}

} // namespace

HostConfig HostConfig::fromEnvironment() {
    HostConfig config;
    config.runtimeDir = envOr("QUORLIN_RUNTIME_DIR", "/run/quorlin");
    config.stateDir = envOr("QUORLIN_STATE_DIR", "/var/lib/quorlin");
    config.drivesDir = envOr("QUORLIN_DRIVES_DIR", "/media/quorlin");
    // An installed host loads <prefix>/lib/quorlin/system32/drivers/X.sys for an image path
    // system32\drivers\X.sys.
    config.systemDir = envOr("QUORLIN_SYSTEM_DIR", QUORLIN_INSTALLED_SYSTEM_DIR);
    config.groupName = envOr("QUORLIN_GROUP", "quorlin");
    return config;
}

bool HostConfig::applyOption(const std::string& option) {
    struct Known {
        const char* prefix;
        std::string HostConfig::*field;
    };
    // Maps each option prefix to the string member it sets, through a pointer to member.
    static const Known known[] = {
        {"--runtime-dir=", &HostConfig::runtimeDir}, {"--state-dir=", &HostConfig::stateDir},
        {"--drives-dir=", &HostConfig::drivesDir},   {"--system-dir=", &HostConfig::systemDir},
        {"--group=", &HostConfig::groupName},
    };
    for (const Known& k : known) {
        std::string prefix = k.prefix;
        // Prefix match: --state-dir=/tmp/x sets stateDir to /tmp/x. The first matching prefix
        // wins, and a bare --state-dir= sets the field empty.
        if (option.compare(0, prefix.size(), prefix) == 0) {
            this->*(k.field) = option.substr(prefix.size());
            return true;
        }
    }
    return false;
}

void HostConfig::resolveGroup() {
    struct group* g = getgrnam(groupName.c_str());
    // An unknown group leaves groupId at (gid_t)-1, the same value it has before resolution.
    groupId = g ? g->gr_gid : static_cast<gid_t>(-1);
}

std::string HostConfig::socketPath() const {
    return runtimeDir + "/" + HostProtocol::SocketName;
}
std::string HostConfig::pidFilePath() const {
    return runtimeDir + "/kernelhost.pid";
}
std::string HostConfig::logFilePath() const {
    return stateDir + "/kernelhost.log";
}

} // namespace Host
