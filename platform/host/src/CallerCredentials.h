// For the span of one request, the calling thread takes the client's file-system identity
// (fsuid, fsgid, supplementary groups). A file a driver opens while serving the request (a
// container at mount) is then opened with the client's rights, not the host's: nobody mounts
// a file they could not open themselves. Only this thread changes; the host keeps its own.
#pragma once

#include "ClientIdentity.h"

#include <vector>

namespace Host {

class CallerCredentials final {
public:
    explicit CallerCredentials(const ClientIdentity& who);
    ~CallerCredentials();
    CallerCredentials(const CallerCredentials&) = delete;
    CallerCredentials& operator=(const CallerCredentials&) = delete;

private:
    bool m_switched = false;
    std::vector<gid_t> m_groups;
};

} // namespace Host
