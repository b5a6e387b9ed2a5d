/*
 * Accepts clients on a SOCK_SEQPACKET Unix socket and serves each connection on its own thread. A
 * connection's first message must be an Attach of the matching version: it either creates a
 * session with a random two-word token or rejoins a live one by token from the same pid and uid.
 * Each later request is dispatched and answered in order. A finished thread queues its id in
 * m_finished and serve() joins it on its next turn, while stop() sets the stopping flag and
 * signals the eventfd so that poll returns at once. m_lock guards the thread, connection, finished
 * and session tables.
 */
#include "Server.h"

#include "Call.h"
#include "Log.h"
#include "host/ErrorCodes.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace Host {

using HostProtocol::Op;
using HostProtocol::Reply;

Server::~Server() {
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        ::unlink(m_host.config.socketPath().c_str());
    }
    if (m_wakeFd >= 0) {
        ::close(m_wakeFd);
    }
}

bool Server::listen(std::string& error) {
    std::string path = m_host.config.socketPath();
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // sun_path must hold the path and its terminating NUL, hence >= rather than >.
    if (path.size() >= sizeof(address.sun_path)) {
        error = "socket path too long: " + path;
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_listenFd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0 || m_wakeFd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    ::unlink(path.c_str()); // a stale socket of a dead host; the pid file lock guards a live one
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::chmod(path.c_str(), 0666) != 0 || ::listen(m_listenFd, 64) != 0) {
        error = "bind " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void Server::stop() {
    m_host.stopping = true;
    uint64_t one = 1;
    // Writing to the eventfd makes it readable, so a poll blocked in serve() wakes without waiting
    // for its timeout.
    ssize_t ignored = ::write(m_wakeFd, &one, sizeof(one));
    (void)ignored;
}

// Threads are moved out under m_lock but joined after it is released. A finishing thread takes
// m_lock as its last step, so joining while holding it could deadlock.
void Server::reapFinished() {
    std::vector<std::thread> done;
    {
        std::lock_guard lock(m_lock);
        for (uint64_t id : m_finished) {
            auto it = m_threads.find(id);
            if (it != m_threads.end()) {
                done.push_back(std::move(it->second));
                m_threads.erase(it);
            }
            m_connections.erase(id);
        }
        m_finished.clear();
    }
    for (auto& thread : done) {
        thread.join();
    }
}

void Server::serve() {
    while (!m_host.stopping) {
        struct pollfd watch[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        // The one-second timeout bounds how long a finished thread waits to be joined and how soon
        // `stopping` is seen.
        int ready = ::poll(watch, 2, 1000);
        reapFinished();
        // A wake from the eventfd only rechecks `stopping`. Only a readable listening socket leads
        // to accept.
        if (ready <= 0 || !(watch[0].revents & POLLIN)) {
            continue;
        }
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // Holding m_lock until the thread is stored in m_threads means the thread cannot queue its
        // id in m_finished before reapFinished can find it there.
        std::lock_guard lock(m_lock);
        uint64_t id = m_nextConnection++;
        auto connection = std::make_shared<Connection>(fd, id);
        m_connections[id] = connection;
        m_threads[id] = std::thread([this, connection] { serveConnection(connection); });
    }
    std::vector<std::thread> all;
    {
        std::lock_guard lock(m_lock);
        // Shutting down each live connection unblocks the receive in its thread, so the joins
        // below can finish.
        for (auto& [id, weak] : m_connections) {
            if (auto connection = weak.lock()) {
                connection->shutdown();
            }
        }
        for (auto& [id, thread] : m_threads) {
            all.push_back(std::move(thread));
        }
        m_threads.clear();
    }
    for (auto& thread : all) {
        thread.join();
    }
}

std::shared_ptr<Session> Server::attach(Connection& connection, const Received& hello,
                                        Reply& reply) {
    const ClientIdentity& who = connection.identity();
    const auto args = HostProtocol::argsOf<HostProtocol::AttachArgs>(hello.request);
    uint64_t token0 = args.token0;
    uint64_t token1 = args.token1;
    std::lock_guard lock(m_lock);
    std::shared_ptr<Session> session;
    // An all-zero token pair asks for a new session. Any other pair asks to rejoin an existing
    // one.
    if (token0 == 0 && token1 == 0) {
        uint64_t token[2] = {0, 0};
        // Redraws until the pair is non-zero, because an all-zero pair would read as a request for
        // a new session.
        while (token[0] == 0 && token[1] == 0) {
            if (getrandom(token, sizeof(token), 0) != sizeof(token)) {
                return nullptr;
            }
        }
        session = std::make_shared<Session>(who, token[0], token[1]);
        // Expired sessions are pruned only when a new one is added.
        std::erase_if(m_sessions, [](const auto& weak) { return weak.expired(); });
        m_sessions.push_back(session);
    } else {
        for (const auto& weak : m_sessions) {
            auto candidate = weak.lock();
            // The token alone is not enough: it must come from the same process.
            if (candidate && candidate->matches(token0, token1) &&
                candidate->identity().pid == who.pid && candidate->identity().uid == who.uid) {
                session = candidate;
                break;
            }
        }
        // No live session matched the token, pid and uid.
        if (!session) {
            reply.error = WinError::AccessDenied;
            return nullptr;
        }
    }
    // Status 1 and the session's token pair are sent back for both a new session and a rejoined
    // one.
    reply.status = 1;
    reply.values[0] = session->token(0);
    reply.values[1] = session->token(1);
    return session;
}

void Server::serveConnection(std::shared_ptr<Connection> connection) {
    Received received;
    std::shared_ptr<Session> session;
    Reply hello{};
    if (connection->receive(received) && received.request.op == static_cast<uint32_t>(Op::Attach) &&
        HostProtocol::argsOf<HostProtocol::AttachArgs>(received.request).version ==
            HostProtocol::Version) {
        session = attach(*connection, received, hello);
    } else {
        hello.error = WinError::InvalidParameter;
    }
    // The hello reply is sent even when attach failed, so the client sees the error. Requests are
    // served only with a session.
    if (connection->send(hello, {}) && session) {
        while (connection->receive(received)) {
            Call call{
                m_host, *connection, *session, received.request, received.name, received.data, {},
                {},     -1,          {}};
            dispatch(call);
            // A failed send ends the loop and the connection.
            if (!connection->send(call.reply, call.replyData, call.passFd)) {
                break;
            }
        }
    }
    // Mutexes owned by this connection are abandoned before the session reference is dropped.
    m_host.objects.connectionClosed(connection->id());
    session.reset(); // the last connection of a process closes its handles
    std::lock_guard lock(m_lock);
    // This must be the thread's last step: serve() joins the thread once it finds this id.
    m_finished.push_back(connection->id());
}

} // namespace Host
