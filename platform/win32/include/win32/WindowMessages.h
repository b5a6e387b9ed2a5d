// Top-level windows by title, across processes: a process registers its window's title with
// the host; FindWindowA and PostMessageA from any process of the same account (and from root)
// reach it, and the registering process takes the messages from its queue. Another account's
// window is neither found nor reached.
#pragma once

#include "win32/Types.h"

#include <functional>
#include <memory>
#include <string>

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Only the title is looked at (class names are not kept). Null when no window has it.
HWND FindWindowA(LPCSTR className, LPCSTR windowName);
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

namespace Win32 {

// A registered title for as long as the object lives (or the process).
class WindowRegistration final {
public:
    explicit WindowRegistration(const std::string& title);
    ~WindowRegistration();
    WindowRegistration(const WindowRegistration&) = delete;
    WindowRegistration& operator=(const WindowRegistration&) = delete;

    bool valid() const { return m_handle != nullptr; }
    HWND window() const { return m_window; }
    // Waits up to `milliseconds` for the next message; FALSE with ERROR_TIMEOUT when none came.
    BOOL getMessage(MSG& out, DWORD milliseconds);

private:
    HANDLE m_handle = nullptr;
    HWND m_window = nullptr;
};

// Runs a thread that hands each message of a registered title to `onMessage` (on that
// thread: a GUI forwards it to its own event loop).
class WindowMessageListener final {
public:
    WindowMessageListener(const std::string& title, std::function<void(const MSG&)> onMessage);
    ~WindowMessageListener();
    WindowMessageListener(const WindowMessageListener&) = delete;
    WindowMessageListener& operator=(const WindowMessageListener&) = delete;
    HWND window() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace Win32
