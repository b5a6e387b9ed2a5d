/*
 * Frames one request per datagram in and one reply per datagram out over the connection's socket,
 * with at most one descriptor passed along with a reply. receive reads into a buffer of MaxMessage
 * bytes and checks the header's lengths against the datagram's real size; send writes the fixed
 * reply and its data in one sendmsg.
 */
#include "Connection.h"

#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Host {

using HostProtocol::MaxMessage;
using HostProtocol::Reply;
using HostProtocol::Request;

Connection::Connection(int fd, uint64_t id)
    : m_fd(fd), m_id(id), m_identity(ClientIdentity::ofSocket(fd)), m_buffer(MaxMessage) {}

Connection::~Connection() {
    ::close(m_fd);
}

bool Connection::receive(Received& out) {
    ssize_t n;
    do {
        // MSG_TRUNC makes recv return the datagram's full length even when it exceeds the buffer,
        // so an oversized message is refused instead of being read cut short; 0 at end of stream
        // fails the size check.
        n = ::recv(m_fd, m_buffer.data(), m_buffer.size(), MSG_TRUNC);
    } while (n < 0 && errno == EINTR);
    if (n < static_cast<ssize_t>(sizeof(Request)) || n > static_cast<ssize_t>(MaxMessage)) {
        return false;
    }
    std::memcpy(&out.request, m_buffer.data(), sizeof(Request));
    uint64_t nameLength = out.request.nameLength;
    uint64_t dataLength = out.request.dataLength;
    if (nameLength > HostProtocol::MaxName ||
        sizeof(Request) + nameLength + dataLength != static_cast<uint64_t>(n)) {
        return false;
    }
    const char* p = m_buffer.data() + sizeof(Request);
    out.name.assign(p, nameLength);
    out.data.assign(p + nameLength, dataLength);
    return true;
}

bool Connection::send(const Reply& reply, const std::string& data, int passFd) {
    Reply fixed = reply;
    // The length sent always comes from data, whatever the caller left in reply.
    fixed.dataLength = static_cast<uint32_t>(data.size());
    struct iovec parts[2] = {{&fixed, sizeof(fixed)},
                             {const_cast<char*>(data.data()), data.size()}};
    struct msghdr message {};
    message.msg_iov = parts;
    message.msg_iovlen = data.empty() ? 1 : 2;
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    if (passFd >= 0) {
        std::memset(control, 0, sizeof(control));
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        struct cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &passFd, sizeof(int));
    }
    ssize_t n;
    do {
        n = ::sendmsg(m_fd, &message, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    // A short send counts as a failure.
    return n == static_cast<ssize_t>(sizeof(fixed) + data.size());
}

bool Connection::peerGone() const {
    struct pollfd p {
        m_fd, POLLRDHUP, 0
    };
    // A zero time-out checks once without blocking or reading, so a request waiting on the socket
    // is not consumed.
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void Connection::shutdown() {
    ::shutdown(m_fd, SHUT_RDWR);
}

} // namespace Host
