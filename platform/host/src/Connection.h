// One client connection (one client thread): framed requests in, replies out, a descriptor
// passed now and then.
#pragma once

#include "ClientIdentity.h"
#include "host/Protocol.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Host {

struct Received {
    HostProtocol::Request request{};
    std::string name;
    std::string data;
};

class Connection final {
public:
    Connection(int fd, uint64_t id);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // False at end of stream or on a malformed message (the connection is then dropped).
    bool receive(Received& out);
    bool send(const HostProtocol::Reply& reply, const std::string& data, int passFd = -1);
    // The peer has hung up (checked by long waits, which do not read the socket).
    bool peerGone() const;
    void shutdown();

    int fd() const { return m_fd; }
    uint64_t id() const { return m_id; }
    const ClientIdentity& identity() const { return m_identity; }

private:
    int m_fd;
    uint64_t m_id;
    ClientIdentity m_identity;
    std::vector<char> m_buffer;
};

} // namespace Host
