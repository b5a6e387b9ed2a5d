/*
 * Gives each thread its own Unix seqpacket connection to the host, sends a fixed request header
 * followed by a name and data, and reads back one reply that may carry a descriptor. Process-wide
 * state sits behind one mutex: the session token, a generation counter and the set of open
 * sockets. Fork handlers take that mutex in the parent. In the child they close every recorded
 * socket, clear the token and bump the generation, so each inherited per-thread connection is seen
 * as stale. A thread's first call connects and sends Attach with the current token, then keeps the
 * token the host returns; later calls reuse the socket.
 */
#include "HostClient.h"

#include "win32/Errors.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <set>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace Win32Client {

using HostProtocol::Op;
using HostProtocol::Reply;
using HostProtocol::Request;

namespace {

// Shared by every thread's connection. generation starts at 1 so a ThreadConnection's default of 0
// never matches it; fds lists the sockets connect() opened, so the child fork handler can close
// them.
struct ProcessState {
    std::mutex lock;
    uint64_t token[2] = {0, 0};
    uint64_t generation = 1;
    std::set<int> fds;
};

ProcessState& state() {
    // The initializer runs once, so the fork handlers are registered exactly once; the object is
    // never deleted.
    static ProcessState* s = [] {
        auto* created = new ProcessState; // lives for the process: fork handlers use it late
        pthread_atfork([] { state().lock.lock(); }, [] { state().lock.unlock(); },
                       [] {
                           ProcessState& st = state();
                           for (int fd : st.fds) {
                               ::close(fd);
                           }
                           st.fds.clear();
                           st.token[0] = st.token[1] = 0;
                           // Each ThreadConnection's stored generation now differs, so connect()
                           // forgets its inherited fd and drop() does not close it a second time.
                           ++st.generation;
                           // The prepare handler locked this mutex before fork; the child's copy
                           // is still held and must be released here.
                           st.lock.unlock();
                       });
        return created;
    }();
    return *s;
}

std::string socketPath() {
    const char* dir = std::getenv("QUORLIN_RUNTIME_DIR");
    // An empty variable counts as unset.
    std::string base = dir && *dir ? dir : "/run/quorlin";
    return base + "/" + HostProtocol::SocketName;
}

// One per thread through t_connection: the socket, the generation it was opened in, and a buffer
// reused for every reply.
struct ThreadConnection {
    int fd = -1;
    uint64_t generation = 0;
    std::vector<char> buffer;

    ~ThreadConnection() { drop(); }

    void drop() {
        if (fd < 0) {
            return;
        }
        ProcessState& st = state();
        std::lock_guard lock(st.lock);
        // A socket from an older generation was already closed by the child handler, and its
        // number may since belong to another open descriptor, so it is only forgotten here.
        if (generation == st.generation) {
            st.fds.erase(fd);
            ::close(fd);
        }
        fd = -1;
    }

    bool connect();
};

// Destroyed at thread exit, which drops the thread's socket.
thread_local ThreadConnection t_connection;

// A seqpacket socket sends the whole message in one sendmsg, so success means the byte count
// equals total; a short send is not resumed. MSG_NOSIGNAL turns a closed peer into an error
// instead of SIGPIPE.
bool sendAll(int fd, const struct iovec* parts, int count, size_t total) {
    struct msghdr message {};
    message.msg_iov = const_cast<struct iovec*>(parts);
    message.msg_iovlen = static_cast<size_t>(count);
    ssize_t n;
    do {
        n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(total);
}

bool receiveReply(int fd, std::vector<char>& buffer, Response& response) {
    buffer.resize(HostProtocol::MaxMessage);
    struct iovec part {
        buffer.data(), buffer.size()
    };
    // Room for one descriptor; MSG_CMSG_CLOEXEC marks a received descriptor close-on-exec.
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    struct msghdr message {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    ssize_t n;
    do {
        n = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    for (struct cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
            std::memcpy(&response.fd, CMSG_DATA(c), sizeof(int));
        }
    }
    // Also covers a failed recvmsg, since -1 is below the header size.
    if (n < static_cast<ssize_t>(sizeof(Reply))) {
        return false;
    }
    std::memcpy(&response.reply, buffer.data(), sizeof(Reply));
    if (sizeof(Reply) + response.reply.dataLength != static_cast<size_t>(n)) {
        return false;
    }
    response.data.assign(buffer.data() + sizeof(Reply), response.reply.dataLength);
    return true;
}

} // namespace

bool ThreadConnection::connect() {
    ProcessState& st = state();
    // An fd from before a fork is stale even though it is non-negative.
    if (fd >= 0 && generation != st.generation) {
        fd = -1; // inherited over fork and already closed by the child handler
    }
    if (fd >= 0) {
        return true;
    }
    std::string path = socketPath();
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // sun_path also needs room for the terminating NUL, so a path exactly as long as sun_path is
    // refused.
    if (path.size() >= sizeof(address.sun_path)) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int s = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (s < 0) {
        return false;
    }
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(s);
        return false;
    }
    // The first connection of a process creates its session; the lock keeps two threads from
    // each creating one.
    std::lock_guard lock(st.lock);
    // Attach carries the current token and the protocol version. Only status 1 counts as success,
    // and the two returned values become the token, so every later thread attaches to the same
    // session.
    Request hello = makeRequest(Op::Attach);
    HostProtocol::putArgs(
        hello, HostProtocol::AttachArgs{st.token[0], st.token[1], HostProtocol::Version});
    struct iovec part {
        &hello, sizeof(hello)
    };
    Response response;
    buffer.reserve(HostProtocol::MaxMessage);
    if (!sendAll(s, &part, 1, sizeof(hello)) || !receiveReply(s, buffer, response) ||
        response.reply.status != 1) {
        // On any failure, the received descriptor and the new socket are closed, and the token
        // stays as it was.
        if (response.fd >= 0) {
            ::close(response.fd);
        }
        ::close(s);
        return false;
    }
    st.token[0] = response.reply.values[0];
    st.token[1] = response.reply.values[1];
    // Recorded under the lock so that a fork child closes it.
    st.fds.insert(s);
    fd = s;
    generation = st.generation;
    return true;
}

Request makeRequest(Op op, uint64_t handle) {
    // Value-initialized, so every field the caller does not set is zero.
    Request request{};
    request.op = static_cast<uint32_t>(op);
    request.handle = handle;
    return request;
}

Response call(const Request& request, std::string_view name, std::string_view data) {
    Response response;
    ThreadConnection& c = t_connection;
    Request fixed = request;
    fixed.nameLength = static_cast<uint32_t>(name.size());
    fixed.dataLength = static_cast<uint32_t>(data.size());
    // Oversized requests fail before any connection is made; reply.status keeps its zero from
    // Response's initializer.
    if (name.size() > HostProtocol::MaxName ||
        sizeof(fixed) + name.size() + data.size() > HostProtocol::MaxMessage) {
        response.reply.error = ERROR_INVALID_PARAMETER;
        return response;
    }
    struct iovec parts[3] = {{&fixed, sizeof(fixed)},
                             {const_cast<char*>(name.data()), name.size()},
                             {const_cast<char*>(data.data()), data.size()}};
    size_t total = sizeof(fixed) + name.size() + data.size();
    // A request that could not even be sent never reached a host: after a host restart it is
    // sent once more over a new connection (as a new process: the old handles died with the old
    // host). A request sent but not answered is never repeated.
    for (int attempt = 0; attempt < 2 && c.connect(); ++attempt) {
        bool sent = sendAll(c.fd, parts, 3, total);
        if (sent && receiveReply(c.fd, c.buffer, response)) {
            return response;
        }
        if (response.fd >= 0) {
            ::close(response.fd);
            response.fd = -1;
        }
        c.drop();
        {
            ProcessState& st = state();
            std::lock_guard lock(st.lock);
            // A cleared token makes the next Attach ask the host for a new session.
            st.token[0] = st.token[1] = 0;
        }
        if (sent) {
            break;
        }
    }
    response = Response{};
    response.reply.error = ERROR_DEVICE_NOT_CONNECTED;
    response.reply.status = 0;
    return response;
}

bool callAndSetError(const Request& request, Response& out, std::string_view name,
                     std::string_view data) {
    out = call(request, name, data);
    // The error is set on success as well, so a caller reads the host's code either way.
    SetLastError(out.reply.error);
    return out.reply.status != 0;
}

} // namespace Win32Client
