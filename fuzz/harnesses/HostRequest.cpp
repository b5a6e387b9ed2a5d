// The host's request records, served in process exactly as a client connection is: each piece
// of the input (16-bit length, then the bytes) is one datagram on a socket pair, read by the
// connection's own receive and answered through the dispatch table. The client is this process
// (root). Two changes keep a run short and inside the harness: time-outs become 0 and the
// address fields of transfers become 0 (they would name this process's own memory); starting a
// service is left out (it would run a program).
#include "Call.h"
#include "Connection.h"
#include "HostContext.h"
#include "ServiceManager.h"
#include "Session.h"

#include "support/FuzzInput.h"
#include "support/Scratch.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using HostProtocol::Op;

Host::HostContext& host() {
    static Host::HostContext* context = [] {
        const std::string root = Fuzz::scratchFile("host");
        Host::HostConfig config;
        config.runtimeDir = root + "/run";
        config.stateDir = root + "/state";
        config.drivesDir = root + "/drives";
        config.systemDir = root + "/system";
        for (const std::string& dir :
             {root, config.runtimeDir, config.stateDir, config.drivesDir, config.systemDir})
            ::mkdir(dir.c_str(), 0700);
        auto* made = new Host::HostContext(config);
        // The service database without a boot: nothing starts, requests reach its checks.
        made->services = new Host::ServiceManager(made->config);
        return made;
    }();
    return *context;
}

void tame(std::string& message) {
    if (message.size() < sizeof(HostProtocol::Request))
        return;
    HostProtocol::Request request;
    std::memcpy(&request, message.data(), sizeof request);
    switch (static_cast<Op>(request.op)) {
    case Op::Wait:
    case Op::GetMessage:
    case Op::GetServiceControl:
    case Op::NextFormatEvent:
        request.args[0] = 0;
        break;
    case Op::DeviceIoControl:
    case Op::FsControl:
        request.args[1] = 0;
        request.args[3] = 0;
        break;
    case Op::ReadFile:
    case Op::WriteFile:
        request.args[0] = 0;
        break;
    case Op::StartService:
        request.op = 0;
        break;
    default:
        break;
    }
    std::memcpy(message.data(), &request, sizeof request);
}

// Reads one reply off the client end and closes a descriptor passed with it.
void drainReply(int fd) {
    char buffer[HostProtocol::MaxMessage];
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
    struct iovec part = {buffer, sizeof buffer};
    struct msghdr message {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (::recvmsg(fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC) < 0)
        return;
    for (struct cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
            const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int passed;
                std::memcpy(&passed, CMSG_DATA(c) + i * sizeof(int), sizeof passed);
                ::close(passed);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Host::HostContext& context = host();
    static uint64_t nextConnection = 1;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        std::abort();
    const int client = pair[1];
    {
        auto connection = std::make_shared<Host::Connection>(pair[0], nextConnection++);
        auto session = std::make_shared<Host::Session>(connection->identity(), 1, 2);
        Fuzz::Input in(data, size);
        for (int count = 0; !in.empty() && count < 64; ++count) {
            std::string message = in.piece();
            tame(message);
            if (::send(client, message.data(), message.size(), MSG_NOSIGNAL) < 0)
                break;
            Host::Received received;
            if (!connection->receive(received))
                break; // the server drops such a connection
            Host::Call call{context,         *connection,   *session, received.request,
                            received.name,   received.data, {},       {},
                            -1,              {}};
            Host::dispatch(call);
            if (!connection->send(call.reply, call.replyData, call.passFd))
                break;
            drainReply(client);
        }
        context.objects.connectionClosed(connection->id());
        // The session's handles close here, as when a client process ends.
    }
    ::close(client);
    return 0;
}
