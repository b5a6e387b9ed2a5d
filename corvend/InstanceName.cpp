/*
 * Builds the instance name from the user id and the first 8 digest bytes of the runtime directory,
 * written as hex. The directory comes from QUORLIN_RUNTIME_DIR, or /run/quorlin when that is unset
 * or empty, and is resolved through realpath when possible.
 */
#include "InstanceName.h"

#include "cipher/sha256/Sha256.h"

#include <cstdio>
#include <cstdlib>
#include <limits.h>
#include <unistd.h>

namespace Corvend {

namespace {

constexpr char DefaultRuntimeDir[] = "/run/quorlin";

// The same instance reached through different spellings of its directory gets one name.
std::string canonicalRuntimeDir() {
    const char* configured = std::getenv("QUORLIN_RUNTIME_DIR");
    std::string dir =
        (configured != nullptr && *configured != '\0') ? configured : DefaultRuntimeDir;
    char resolved[PATH_MAX];
    if (::realpath(dir.c_str(), resolved) != nullptr)
        return resolved;
    // When the directory cannot be resolved, trailing slashes are still dropped so "/a/b/" and
    // "/a/b" hash alike; a lone "/" is kept.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

} // namespace

std::string instanceName() {
    const std::string dir = canonicalRuntimeDir();
    const Driver::Sha256::Digest digest = Driver::Sha256::digest(dir.data(), dir.size());
    char text[64];
    std::snprintf(text, sizeof text, "Quorlin-u%u-", static_cast<unsigned>(::getuid()));
    std::string name = text;
    for (size_t i = 0; i < 8; ++i) {
        std::snprintf(text, sizeof text, "%02x", digest[i]);
        name += text;
    }
    return name;
}

} // namespace Corvend
