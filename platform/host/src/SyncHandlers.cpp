// Events, mutexes, sections, waits and handle closing.
#include "Call.h"
#include "host/ErrorCodes.h"

namespace Host {

using HostProtocol::argsOf;
using HostProtocol::Op;
using HostProtocol::ValueArgs;

namespace {

// opened.error goes out with a success too, so a reply can carry a handle and a non-zero code
// together.
void giveHandle(Call& call, const Opened& opened) {
    if (!opened.object) {
        call.fail(opened.error);
        return;
    }
    call.reply.handle = call.session.handles().insert(opened.object);
    call.succeed(opened.error);
}

void giveSection(Call& call, const Opened& opened) {
    giveHandle(call, opened);
    if (opened.object) {
        // The cast follows from open and createSection asking for sections only.
        auto section = std::static_pointer_cast<SectionObject>(opened.object);
        call.reply.values[0] = section->size();
        call.passFd = section->fd();
        // Keeps a reference to the section with the reply, so the descriptor in passFd belongs to
        // a live object while it is passed on.
        call.keepAlive = section;
    }
}

void wait(Call& call) {
    auto object = call.session.handles().get(call.request.handle);
    // Only events and mutexes can be waited on; anything else fails at once without waiting.
    if (!object || (object->kind() != ObjectKind::Event && object->kind() != ObjectKind::Mutex)) {
        call.reply.status = 0xFFFFFFFF;
        call.reply.error = WinError::InvalidHandle;
        return;
    }
    auto waitable = std::static_pointer_cast<Waitable>(object);
    uid_t setBy = static_cast<uid_t>(-1);
    std::string said;
    // The request value is the timeout; the connection id is the owner a mutex records.
    uint32_t result = call.host.objects.wait(
        waitable, call.connection.id(),
        static_cast<uint32_t>(argsOf<ValueArgs>(call.request).value), call.cancelCheck(), &setBy,
        &said);
    call.reply.status = result;
    // Who set the event this wait took, and what it said: the waiter learns its sender from the
    // host, not from memory every member may write.
    call.reply.values[0] = object->kind() == ObjectKind::Event ? setBy : static_cast<uid_t>(-1);
    if (object->kind() == ObjectKind::Event && result == 0) {
        call.replyData = std::move(said);
    }
    // Only the failure value is turned into an error; other results such as a timeout leave error
    // 0 and are told apart by status.
    call.reply.error = result == 0xFFFFFFFF ? WinError::OperationAborted : 0;
}

} // namespace

void handleSyncRequest(Call& call) {
    const auto& r = call.request;
    ObjectManager& objects = call.host.objects;
    switch (static_cast<Op>(r.op)) {
    case Op::CloseHandle:
        // remove reports false for a handle the session does not hold.
        if (call.session.handles().remove(r.handle)) {
            call.succeed();
        } else {
            call.fail(WinError::InvalidHandle);
        }
        return;
    case Op::Wait:
        wait(call);
        return;
    case Op::CreateEvent:
        giveHandle(call, objects.createEvent(call.who(), call.name,
                                             (r.flags & HostProtocol::FlagManualReset) != 0,
                                             (r.flags & HostProtocol::FlagInitialState) != 0));
        return;
    case Op::OpenEvent:
        giveHandle(call, objects.open(call.who(), call.name, ObjectKind::Event));
        return;
    case Op::SetEvent:
    case Op::ResetEvent:
        // call.object gives nothing for a handle that is not an event, and the case then does no
        // more here.
        if (auto event = call.object<EventObject>(ObjectKind::Event)) {
            if (static_cast<Op>(r.op) == Op::SetEvent) {
                // The caller's uid and the request data are stored on the event for the waiter
                // that takes the signal.
                objects.setEvent(*event, call.who().uid, call.data);
            } else {
                objects.resetEvent(*event);
            }
            call.succeed();
        }
        return;
    case Op::CreateMutex:
        giveHandle(call, objects.createMutex(call.who(), call.name,
                                             (r.flags & HostProtocol::FlagInitialOwner) != 0,
                                             call.connection.id()));
        return;
    case Op::OpenMutex:
        giveHandle(call, objects.open(call.who(), call.name, ObjectKind::Mutex));
        return;
    case Op::ReleaseMutex:
        if (auto mutex = call.object<MutexObject>(ObjectKind::Mutex)) {
            // Non-zero when this connection does not own the mutex.
            uint32_t error = objects.releaseMutex(*mutex, call.connection.id());
            error ? call.fail(error) : call.succeed();
        }
        return;
    case Op::CreateSection:
        giveSection(call, objects.createSection(call.who(), call.name, argsOf<ValueArgs>(r).value));
        return;
    case Op::OpenSection:
        giveSection(call, objects.open(call.who(), call.name, ObjectKind::Section));
        return;
    default:
        call.fail(WinError::InvalidFunction);
    }
}

} // namespace Host
