// The request channel as a client sees it: answers, dropped results, the accept wait, and
// stopping.
#include "ChannelClient.h"
#include "ServiceHost.h"
#include "shared/ServiceRecords.h"
#include "win32/Win32.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace ServiceTests;
using PelkService::tQueryResult;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class Channel : public BootedService {
protected:
    CChannelClient m_client;
};

TEST_F(Channel, UnknownTypeIsAnsweredAtOnceWithError14) {
    ASSERT_TRUE(m_client.listen());
    for (int32_t type : {UnknownType, -1, 0x7FFFFFFF}) {
        auto request = typedRequest(type);
        auto records = m_client.request(request.data(), request.size(), 2000);
        ASSERT_EQ(records.size(), 1u) << "type " << type;
        EXPECT_EQ(records[0].error, 14);
        EXPECT_EQ(records[0].progress, -1);
    }
}

TEST_F(Channel, ResultIsDroppedWhileNoClientListens) {
    auto unknown = typedRequest(UnknownType);      // answered with 14
    auto refused = formatRequest('Q', "FAT", "x"); // answered with 16
    auto sendUnheard = [&] {
        // The service takes the second request only after it has carried out the first and
        // tried to send its result: so the first one's result was sent while nobody listened.
        ASSERT_TRUE(m_client.send(unknown.data(), unknown.size(), 5000));
        ASSERT_TRUE(m_client.send(refused.data(), refused.size(), 5000));
    };
    auto expectNoError14Kept = [&] {
        tQueryResult kept{};
        while (m_client.receive(kept, 300)) {
            EXPECT_NE(kept.error, 14) << "a result kept for a later listener";
        }
    };
    sendUnheard();
    ASSERT_TRUE(m_client.listen());
    expectNoError14Kept();
    auto records = m_client.request(unknown.data(), unknown.size(), 2000);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].error, 14);
    // A client that stops listening gets nothing more; the service goes on.
    m_client.stopListening();
    sendUnheard();
    ASSERT_TRUE(m_client.listen());
    expectNoError14Kept();
    EXPECT_EQ(m_client.request(unknown.data(), unknown.size(), 2000).size(), 1u);
}

// Every member may write the request section: a record that is not what its sender handed
// the host with its signal (written over meanwhile) is answered and not served.
TEST_F(Channel, ARecordWrittenOverAfterItsSenderSignalledIsNotServed) {
    ASSERT_TRUE(m_client.listen());
    auto unknown = typedRequest(UnknownType);
    auto other = typedRequest(UnknownType + 1);
    ASSERT_TRUE(m_client.send(other.data(), other.size(), 120000, unknown.data()));
    auto records = m_client.receiveUntilFinal(5000);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].error, PelkService::ErrorRecordChanged);
    EXPECT_EQ(m_client.request(unknown.data(), unknown.size(), 5000).back().error, 14);
}

TEST_F(Channel, AClientThatNeverAcceptsDelaysEachRecordByFiveSecondsOnly) {
    ASSERT_TRUE(m_client.listen());
    auto request = typedRequest(UnknownType);
    ASSERT_TRUE(m_client.send(request.data(), request.size()));
    tQueryResult first{};
    ASSERT_TRUE(m_client.receive(first, 2000, false)); // read, never accepted
    Clock::time_point unaccepted = Clock::now();
    // The service takes the next request only once it has given up on the first record.
    ASSERT_TRUE(m_client.send(request.data(), request.size(), 20000));
    double waited = secondsSince(unaccepted);
    EXPECT_GE(waited, 4.5);
    EXPECT_LT(waited, 8.0);
    auto records = m_client.receiveUntilFinal(2000);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].error, 14);
    EXPECT_EQ(first.error, 14);
}

TEST_F(Channel, StopWhileIdleEndsWithinASecondAndTellsTheProgram) {
    Win32::WindowRegistration window(" Quorlin 1.3.1");
    Win32::WindowRegistration other(" Quorlin 1.3.0");
    ASSERT_TRUE(window.valid());
    Sleep(1500); // the loop is in the middle of its wait, not at its start
    Clock::time_point stop = Clock::now();
    ASSERT_TRUE(m_services.control("QuorlinSrv", SERVICE_CONTROL_STOP));
    EXPECT_EQ(m_services.state("QuorlinSrv"), SERVICE_STOPPED) << "reported at once";
    MSG message{};
    ASSERT_TRUE(window.getMessage(message, 2000));
    EXPECT_EQ(message.message, 10201u);
    EXPECT_EQ(message.wParam, 0u);
    EXPECT_EQ(message.lParam, 0);
    EXPECT_FALSE(other.getMessage(message, 100)) << "only the window of that exact title";
    while (CChannelClient::serviceRunning() && secondsSince(stop) < 5) {
        Sleep(10);
    }
    EXPECT_FALSE(CChannelClient::serviceRunning());
    // About a second for the loop, and the process's exit; a loop that waited out whole
    // accept periods or for a request would take longer.
    EXPECT_LT(secondsSince(stop), 3.0);
    // It starts again on the same objects' names.
    ASSERT_TRUE(m_services.start("QuorlinSrv"));
    ASSERT_TRUE(CChannelClient::waitForService(10000));
    ASSERT_TRUE(m_client.listen());
    auto request = typedRequest(UnknownType);
    EXPECT_EQ(m_client.request(request.data(), request.size(), 2000).size(), 1u);
}

// Clients check the server mutex and then open the rest at once: the whole channel must be
// there by the time the mutex is.
TEST_F(Channel, TheServerMutexAppearsOnlyWithTheWholeChannel) {
    using namespace PelkService;
    auto name = [](const char* suffix) {
        return std::string(GlobalPrefix) + RequestChannelName + suffix;
    };
    for (int start = 0; start < 5; ++start) {
        SCOPED_TRACE(start);
        // The channel appears before the service reports running; until then a stop is refused.
        bool stopped = false;
        DWORD why = 0;
        for (Clock::time_point began = Clock::now(); !stopped && secondsSince(began) < 10;) {
            stopped = m_services.control("QuorlinSrv", SERVICE_CONTROL_STOP);
            why = stopped ? 0 : GetLastError();
            if (!stopped)
                Sleep(5);
        }
        ASSERT_TRUE(stopped) << "error " << why;
        while (CChannelClient::serviceRunning()) {
            Sleep(5);
        }
        ASSERT_TRUE(m_services.start("QuorlinSrv"));
        HANDLE server = nullptr;
        for (Clock::time_point began = Clock::now(); !server && secondsSince(began) < 10;) {
            server = OpenMutexA(SYNCHRONIZE, FALSE, name(ServerMutexSuffix).c_str());
        }
        ASSERT_NE(server, nullptr);
        HANDLE rest[] = {
            OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name("").c_str()),
            OpenEventA(EVENT_ALL_ACCESS, FALSE, name(ClientSentSuffix).c_str()),
            OpenEventA(EVENT_ALL_ACCESS, FALSE, name(ServerAcceptSuffix).c_str()),
            OpenMutexA(SYNCHRONIZE, FALSE, name(LockMutexSuffix).c_str()),
        };
        for (HANDLE handle : rest) {
            EXPECT_NE(handle, nullptr);
            if (handle) {
                CloseHandle(handle);
            }
        }
        CloseHandle(server);
    }
}

} // namespace
