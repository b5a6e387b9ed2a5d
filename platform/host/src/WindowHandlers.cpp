// Window titles: register, find, post, and the registering process's message queue.
#include "Call.h"
#include "host/ErrorCodes.h"

namespace Host {

using HostProtocol::argsOf;
using HostProtocol::MessageArgs;
using HostProtocol::Op;
using HostProtocol::ValueArgs;

void handleWindowRequest(Call& call) {
    const auto& r = call.request;
    WindowRegistry& windows = call.host.windows;
    switch (static_cast<Op>(r.op)) {
    case Op::RegisterWindow: {
        // The session handle keeps the window alive; the id in values[0] is what FindWindow
        // returns and PostMessage takes.
        auto window = windows.registerWindow(call.who(), call.name);
        call.reply.handle = call.session.handles().insert(window);
        call.reply.values[0] = window->id();
        call.succeed();
        return;
    }
    case Op::GetMessage: {
        // By the registering process's own handle: only that process reads the queue.
        auto window = call.object<WindowObject>(ObjectKind::Window);
        if (!window) {
            return;
        }
        WindowMessage message;
        // The request value is the timeout in milliseconds; 0xFFFFFFFF waits without end.
        uint32_t error = windows.get(*window, static_cast<uint32_t>(argsOf<ValueArgs>(r).value),
                                     message, call.cancelCheck());
        if (error) {
            call.fail(error);
            return;
        }
        call.reply.values[0] = message.message;
        call.reply.values[1] = message.wParam;
        call.reply.values[2] = message.lParam;
        call.succeed();
        return;
    }
    case Op::FindWindow: {
        uint64_t id = windows.find(call.who(), call.name);
        // The id goes out as the handle; 0 means no window matched, reported as FileNotFound.
        call.reply.handle = id;
        id ? call.succeed() : call.fail(WinError::FileNotFound);
        return;
    }
    case Op::PostMessage: {
        const auto a = argsOf<MessageArgs>(r);
        WindowMessage message{static_cast<uint32_t>(a.message), a.wParam, a.lParam};
        // r.handle is a window id here, not a session handle, so any process may post once the
        // registry allows its account.
        uint32_t error = windows.post(call.who(), r.handle, message);
        error ? call.fail(error) : call.succeed();
        return;
    }
    default:
        call.fail(WinError::InvalidFunction);
    }
}

} // namespace Host
