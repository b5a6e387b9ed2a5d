// One request being served, and the reply being built for it.
#pragma once

#include "Connection.h"
#include "HostContext.h"
#include "Session.h"

#include <functional>
#include <memory>
#include <string>

namespace Host {

struct Call {
    HostContext& host;
    Connection& connection;
    Session& session;
    const HostProtocol::Request& request;
    const std::string& name;
    const std::string& data;
    HostProtocol::Reply reply{};
    std::string replyData;
    int passFd = -1; // a descriptor to pass with the reply (still owned by its object)
    std::shared_ptr<void> keepAlive; // keeps passFd's owner alive until the reply is sent

    const ClientIdentity& who() const { return connection.identity(); }
    bool cancelled() const { return host.stopping.load() || connection.peerGone(); }
    std::function<bool()> cancelCheck() const {
        return [this] { return cancelled(); };
    }
    void fail(uint32_t error) {
        reply.error = error;
        reply.status = 0;
    }
    void succeed(uint32_t error = 0) {
        reply.error = error;
        reply.status = 1;
    }
    // The handle's object if it is of that kind; fails the call with InvalidHandle otherwise.
    template <typename T> std::shared_ptr<T> object(ObjectKind kind) {
        auto object = session.handles().get(request.handle);
        if (!object || object->kind() != kind) {
            fail(6); // ERROR_INVALID_HANDLE
            return nullptr;
        }
        return std::static_pointer_cast<T>(object);
    }
};

// Handlers, by area. Each fills call.reply.
void handleSyncRequest(Call& call);
void handleWindowRequest(Call& call);
void handleDeviceRequest(Call& call);
void handleServiceRequest(Call& call);
void handleVolumeRequest(Call& call);
void dispatch(Call& call);

} // namespace Host
