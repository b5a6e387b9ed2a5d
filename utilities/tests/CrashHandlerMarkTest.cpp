// The process-wide mark of the fatal-signal handlers is a named mutex in a running system, so a
// second copy of the library in the same process does not install them again.
#include "log/CrashHandlers.h"

#include "testsupport/ForkedChild.h"
#include "testsupport/PrivateInstance.h"
#include "win32/Handles.h"
#include "win32/Sync.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

bool segvIsDefault() {
    struct sigaction now {};
    ::sigaction(SIGSEGV, nullptr, &now);
    return !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_DFL;
}

TEST(CrashHandlerMark, TheNamedMutexMarksTheProcess) {
    TestSupport::PrivateInstance instance;
    ASSERT_TRUE(instance.running());

    // Installing leaves the mark in the system.
    TestSupport::ForkedChild installs([](int) {
        std::signal(SIGSEGV, SIG_DFL);
        PelkUtilities::installFatalSignalHandlers();
        if (segvIsDefault())
            return 10;
        HANDLE mark = OpenMutexA(SYNCHRONIZE, FALSE, PelkUtilities::crashHandlerMutexName());
        return mark != nullptr ? 0 : 11;
    });
    EXPECT_EQ(installs.wait(), 0);

    // Another copy of the library in this process marked it first: nothing is installed twice.
    TestSupport::ForkedChild marked([](int) {
        std::signal(SIGSEGV, SIG_DFL);
        if (CreateMutexA(nullptr, FALSE, PelkUtilities::crashHandlerMutexName()) == nullptr)
            return 12;
        PelkUtilities::installFatalSignalHandlers();
        return segvIsDefault() ? 0 : 13;
    });
    EXPECT_EQ(marked.wait(), 0);
}

} // namespace
