/*
 * Builds a client's identity from the socket's peer credentials and the supplementary groups in
 * the peer's /proc status file, and tests membership against the primary and supplementary groups.
 */
#include "ClientIdentity.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/socket.h>

namespace Host {

ClientIdentity ClientIdentity::ofSocket(int fd) {
    ClientIdentity who;
    struct ucred cred {};
    socklen_t length = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0) {
        who.pid = cred.pid;
        who.uid = cred.uid;
        who.gid = cred.gid;
    } else {
        // On failure uid and gid become -1, not 0, so the peer is never taken for root.
        who.uid = static_cast<uid_t>(-1);
        who.gid = static_cast<gid_t>(-1);
    }
    // With pid still 0 this file does not exist and the group list stays empty.
    std::ifstream status("/proc/" + std::to_string(who.pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 7, "Groups:") == 0) {
            std::istringstream values(line.substr(7));
            unsigned long g;
            while (values >> g) {
                who.groups.push_back(static_cast<gid_t>(g));
            }
        }
    }
    return who;
}

bool ClientIdentity::inGroup(gid_t group) const {
    // -1 never counts as membership, even when gid is -1 after a failed lookup.
    if (group == static_cast<gid_t>(-1)) {
        return false;
    }
    return gid == group || std::find(groups.begin(), groups.end(), group) != groups.end();
}

} // namespace Host
