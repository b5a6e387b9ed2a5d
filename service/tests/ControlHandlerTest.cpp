// The control handler: stop clears the run flag and reports stopped; pause and continue only
// change the state; anything else nothing. Run in-process against a private host (the stop
// looks for the program's window there).
#include "QuorlinService.h"
#include "testsupport/PrivateInstance.h"
#include "win32/WindowMessages.h"

#include <gtest/gtest.h>

using namespace PelkService;

namespace {

TEST(ControlHandler, PauseAndContinueChangeTheStateOnly) {
    TestSupport::PrivateInstance host;
    ASSERT_TRUE(host.running());
    CQuorlinService service;
    EXPECT_EQ(service.status().dwCurrentState, DWORD(SERVICE_START_PENDING));
    EXPECT_EQ(service.status().dwServiceType, 0x30u);
    EXPECT_EQ(service.status().dwControlsAccepted, DWORD(SERVICE_ACCEPT_STOP));
    service.setRunFlag();
    service.onControl(SERVICE_CONTROL_PAUSE);
    EXPECT_EQ(service.status().dwCurrentState, DWORD(SERVICE_PAUSED));
    EXPECT_TRUE(service.running());
    service.onControl(SERVICE_CONTROL_CONTINUE);
    EXPECT_EQ(service.status().dwCurrentState, DWORD(SERVICE_RUNNING));
    for (DWORD other : {DWORD(SERVICE_CONTROL_INTERROGATE), 0u, 0x80u}) {
        service.onControl(other);
        EXPECT_EQ(service.status().dwCurrentState, DWORD(SERVICE_RUNNING));
        EXPECT_TRUE(service.running());
    }
}

TEST(ControlHandler, StopReportsStoppedClearsTheFlagAndTellsTheProgram) {
    TestSupport::PrivateInstance host;
    ASSERT_TRUE(host.running());
    Win32::WindowRegistration window(ProgramWindowTitle);
    ASSERT_TRUE(window.valid());
    CQuorlinService service;
    service.setRunFlag();
    service.onControl(SERVICE_CONTROL_STOP);
    EXPECT_FALSE(service.running());
    SERVICE_STATUS status = service.status();
    EXPECT_EQ(status.dwCurrentState, DWORD(SERVICE_STOPPED));
    EXPECT_EQ(status.dwWin32ExitCode, 0u);
    EXPECT_EQ(status.dwCheckPoint, 0u);
    EXPECT_EQ(status.dwWaitHint, 0u);
    MSG message{};
    ASSERT_TRUE(window.getMessage(message, 1000));
    EXPECT_EQ(message.message, 10201u);
    // The loop does not start serving once the flag is down.
    service.serveRequests();
}

} // namespace
