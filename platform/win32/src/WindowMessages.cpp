/*
 * Lets this process use window messaging through the host. FindWindowA and PostMessageA address a
 * window by the value the host hands back. WindowRegistration registers a titled window and keeps
 * two things: a host handle for reading the window's queue, and the window value used to fill
 * MSG.hwnd. WindowMessageListener owns one registration and a thread that waits up to 200 ms at a
 * time for a message and hands each one to a callback. The thread stops when the listener is
 * destroyed or when a wait fails with anything other than a timeout.
 */
#include "win32/WindowMessages.h"

#include "HostClient.h"
#include "win32/Errors.h"
#include "win32/Handles.h"

#include <atomic>
#include <thread>

using HostProtocol::Op;
using namespace Win32Client;

// Only the window name is used; the class name is ignored.
HWND FindWindowA(LPCSTR, LPCSTR windowName) {
    if (!windowName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Response response;
    if (!callAndSetError(makeRequest(Op::FindWindow), response, windowName)) {
        return nullptr;
    }
    return reinterpret_cast<HWND>(response.reply.handle);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto request = makeRequest(Op::PostMessage, reinterpret_cast<uintptr_t>(window));
    HostProtocol::putArgs(
        request, HostProtocol::MessageArgs{message, wParam, static_cast<uint64_t>(lParam)});
    Response response;
    return callAndSetError(request, response) ? TRUE : FALSE;
}

namespace Win32 {

WindowRegistration::WindowRegistration(const std::string& title) {
    Response response;
    // On failure m_handle and m_window stay unset, and the destructor closes only a handle that
    // was set.
    if (callAndSetError(makeRequest(Op::RegisterWindow), response, title)) {
        m_handle = toHandle(response.reply.handle);
        m_window = reinterpret_cast<HWND>(response.reply.values[0]);
    }
}

WindowRegistration::~WindowRegistration() {
    if (m_handle) {
        CloseHandle(m_handle);
    }
}

// A failed call returns FALSE with the host's error set. The listener treats ERROR_TIMEOUT as an
// empty wait.
BOOL WindowRegistration::getMessage(MSG& out, DWORD milliseconds) {
    auto request = makeRequest(Op::GetMessage, handleValue(m_handle));
    HostProtocol::putArgs(request, HostProtocol::ValueArgs{milliseconds});
    Response response;
    if (!callAndSetError(request, response)) {
        return FALSE;
    }
    out.hwnd = m_window;
    out.message = static_cast<UINT>(response.reply.values[0]);
    out.wParam = response.reply.values[1];
    out.lParam = static_cast<LPARAM>(response.reply.values[2]);
    return TRUE;
}

// The thread holds a raw pointer to this State. The pointer stays usable because the destructor
// joins the thread before State is destroyed.
struct WindowMessageListener::State {
    std::atomic<bool> stop{false};
    std::unique_ptr<WindowRegistration> registration;
    std::thread thread;
};

WindowMessageListener::WindowMessageListener(const std::string& title,
                                             std::function<void(const MSG&)> onMessage)
    : m_state(std::make_unique<State>()) {
    m_state->registration = std::make_unique<WindowRegistration>(title);
    // No thread is started for a failed registration, so the destructor finds nothing to join.
    if (!m_state->registration->valid()) {
        return;
    }
    State* state = m_state.get();
    state->thread = std::thread([state, onMessage = std::move(onMessage)] {
        MSG message{};
        while (!state->stop) {
            if (state->registration->getMessage(message, 200)) {
                onMessage(message);
            } else if (GetLastError() != ERROR_TIMEOUT) {
                return; // the host is gone
            }
        }
    });
}

WindowMessageListener::~WindowMessageListener() {
    // The thread sees stop within one 200 ms wait, and the join comes before State and its
    // registration are destroyed.
    m_state->stop = true;
    if (m_state->thread.joinable()) {
        m_state->thread.join();
    }
}

HWND WindowMessageListener::window() const {
    // The registration always exists after the constructor, even when it failed.
    return m_state->registration->window();
}

} // namespace Win32
