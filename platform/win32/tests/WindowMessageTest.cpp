// Window titles registered by one process, found and posted to by another.
#include "testsupport/ForkedChild.h"
#include "testsupport/PrivateInstance.h"
#include "win32/Win32.h"

#include <gtest/gtest.h>

#include <atomic>

using TestSupport::ForkedChild;
using TestSupport::PrivateInstance;

namespace {

// The title begins with a space, so a lookup without it must not find the window; titles match
// exactly.
const char* const Title = " Quorlin 1.3.1";

TEST(WindowMessages, PostedMessageReachesTheRegisteringProcess) {
    PrivateInstance host;
    ASSERT_TRUE(host.running());
    EXPECT_EQ(FindWindowA(nullptr, Title), nullptr);
    // The child registers the title, notifies, then waits up to 10 s for one message. It must be
    // 2025 with zero parameters and addressed to the child's own window; exit codes 1 to 4 name
    // the failing step.
    ForkedChild child([](int notify) {
        Win32::WindowRegistration window(Title);
        if (!window.valid()) {
            return 1;
        }
        ForkedChild::notify(notify);
        MSG message{};
        if (!window.getMessage(message, 10000)) {
            return 2;
        }
        if (message.hwnd != window.window() || message.wParam != 0 || message.lParam != 0) {
            return 3;
        }
        return message.message == 2025 ? 0 : 4;
    });
    ASSERT_TRUE(child.waitNotified(10000));
    HWND window = FindWindowA(nullptr, Title);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(FindWindowA(nullptr, "Quorlin 1.3.1"), nullptr) << "the title must match exactly";
    EXPECT_TRUE(PostMessageA(window, 2025, 0, 0));
    EXPECT_EQ(child.wait(), 0);
    // The process is gone, and its window with it.
    EXPECT_FALSE(PostMessageA(window, 10201, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(FindWindowA(nullptr, Title), nullptr);
}

TEST(WindowMessages, ListenerHandsMessagesToItsCallbackInOrder) {
    PrivateInstance host;
    ASSERT_TRUE(host.running());
    std::atomic<int> received{0};
    std::atomic<bool> inOrder{true};
    {
        // The nth message received, counting from 0, must be 10201 + n. Any reordering or loss
        // among the five posts clears inOrder.
        Win32::WindowMessageListener listener(Title, [&](const MSG& message) {
            int n = received.fetch_add(1);
            if (message.message != static_cast<UINT>(10201 + n)) {
                inOrder = false;
            }
        });
        HWND window = FindWindowA(nullptr, Title);
        ASSERT_EQ(window, listener.window());
        for (int i = 0; i < 5; ++i) {
            EXPECT_TRUE(PostMessageA(window, 10201 + i, 0, 0));
        }
        // Waits up to 500 × 10 ms = 5 s for all five to arrive before the block ends and the
        // listener is destroyed.
        for (int i = 0; i < 500 && received < 5; ++i) {
            Sleep(10);
        }
    }
    EXPECT_EQ(received, 5);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(FindWindowA(nullptr, Title), nullptr) << "the listener unregistered it";
}

} // namespace
