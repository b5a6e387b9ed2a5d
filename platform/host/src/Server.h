// The listening socket and one thread per client connection.
#pragma once

#include "Connection.h"
#include "HostContext.h"
#include "Session.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Host {

class Server final {
public:
    explicit Server(HostContext& host) : m_host(host) {}
    ~Server();

    bool listen(std::string& error); // binds kernel.sock (0666: the host checks each caller)
    void serve();                    // until stop(); joins every connection thread
    void stop();                     // from any thread or a signal-safe waker below
    int wakeFd() const { return m_wakeFd; }

private:
    void serveConnection(std::shared_ptr<Connection> connection);
    std::shared_ptr<Session> attach(Connection& connection, const Received& hello,
                                    HostProtocol::Reply& reply);
    void reapFinished();

    HostContext& m_host;
    int m_listenFd = -1;
    int m_wakeFd = -1;
    std::mutex m_lock;
    uint64_t m_nextConnection = 1;
    std::map<uint64_t, std::thread> m_threads;
    std::map<uint64_t, std::weak_ptr<Connection>> m_connections;
    std::vector<uint64_t> m_finished;
    std::vector<std::weak_ptr<Session>> m_sessions;
};

} // namespace Host
