// Own-process services: started by the host as child processes that connect back, stopped
// by control, deleted when they stop.
#include "testsupport/ForkedChild.h"
#include "testsupport/PrivateInstance.h"
#include "win32/Win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <unistd.h>
#include <vector>

using TestSupport::ForkedChild;
using TestSupport::PrivateInstance;

namespace {

// The same name that TestService.cpp puts in its dispatch table and passes to
// RegisterServiceCtrlHandlerA, and the name every test here installs and looks up.
const char* const Name = "QuorlinTestSvc";

// A file that can't be opened, or an empty one, gives an empty string, because streaming a buffer
// that yields nothing only sets failbit on the output stream. So a poll of a journal that doesn't
// exist yet counts zero, and a /proc process that exits mid-scan is simply not matched.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class OwnProcessService : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_host.running());
        // The journal sits under this instance's root, so each fixture instance reads only the
        // lines written by its own service.
        m_journal = m_host.root() + "/journal.txt";
        m_manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        ASSERT_NE(m_manager, nullptr);
    }
    void TearDown() override { CloseServiceHandle(m_manager); }

    SC_HANDLE install(DWORD startType) {
        // The quoted program path is followed by the journal path, which TestService takes as
        // argv[1]. The quotes keep a program path with spaces as one word.
        std::string image = "\"" + std::string(QUORLIN_TEST_SERVICE_PATH) + "\" " + m_journal;
        return CreateServiceA(m_manager, Name, "Quorlin test service", SERVICE_ALL_ACCESS,
                              SERVICE_WIN32_OWN_PROCESS, startType, SERVICE_ERROR_NORMAL,
                              image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    }

    // Polls until the service reports `state` (the host's view of it).
    bool reaches(SC_HANDLE service, DWORD state) {
        SERVICE_STATUS status{};
        // At most 500 polls of 10 ms, about 5 s. A failed query counts as a miss, not as an end.
        for (int i = 0; i < 500; ++i) {
            if (QueryServiceStatus(service, &status) && status.dwCurrentState == state) {
                return true;
            }
            Sleep(10);
        }
        return false;
    }

    PrivateInstance m_host;
    std::string m_journal;
    SC_HANDLE m_manager = nullptr;
};

TEST_F(OwnProcessService, StartsReportsAndStops) {
    SC_HANDLE service = install(SERVICE_DEMAND_START);
    ASSERT_NE(service, nullptr) << GetLastError();
    // A second install under the same name fails while the first exists. GetLastError is read at
    // once, before any other call can change it.
    EXPECT_EQ(install(SERVICE_DEMAND_START), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_EXISTS);
    SERVICE_STATUS status{};
    // Stopping a service that was never started is refused, not ignored.
    EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);

    ASSERT_TRUE(StartServiceA(service, 0, nullptr)) << GetLastError();
    ASSERT_TRUE(reaches(service, SERVICE_RUNNING));
    ASSERT_TRUE(QueryServiceStatus(service, &status));
    // TestService reports SERVICE_ACCEPT_STOP only in its RUNNING report, so stop is the only
    // control it accepts.
    EXPECT_EQ(status.dwControlsAccepted, SERVICE_ACCEPT_STOP);
    EXPECT_FALSE(StartServiceA(service, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);
    EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_PAUSE, &status));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_SERVICE_CONTROL) << "it accepts stop only";

    // The control returns once the service's handler has run.
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status)) << GetLastError();
    // The handler reports STOP_PENDING. serviceMain polls its flag every 20 ms and may already
    // have reported STOPPED by the time the status is returned.
    EXPECT_TRUE(status.dwCurrentState == SERVICE_STOP_PENDING ||
                status.dwCurrentState == SERVICE_STOPPED);
    EXPECT_TRUE(reaches(service, SERVICE_STOPPED));
    // The exact order of TestService's report calls. Each line is journalled before the matching
    // SetServiceStatus, so no state reaches the host without its line.
    EXPECT_EQ(readFile(m_journal), "starting\nrunning\nstopping\nstopped\n");
    // Again, on the same service.
    ASSERT_TRUE(StartServiceA(service, 0, nullptr)) << GetLastError();
    EXPECT_TRUE(reaches(service, SERVICE_RUNNING));
    EXPECT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
    EXPECT_TRUE(reaches(service, SERVICE_STOPPED));
    CloseServiceHandle(service);
}

TEST_F(OwnProcessService, DeletedWhileRunningGoesWhenItStops) {
    SC_HANDLE service = install(SERVICE_DEMAND_START);
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(StartServiceA(service, 0, nullptr));
    ASSERT_TRUE(reaches(service, SERVICE_RUNNING));
    EXPECT_TRUE(DeleteService(service));
    // A second delete reports the pending mark instead of succeeding again.
    EXPECT_FALSE(DeleteService(service));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
    SC_HANDLE again = OpenServiceA(m_manager, Name, SERVICE_QUERY_STATUS);
    EXPECT_NE(again, nullptr) << "still there while it runs";
    CloseServiceHandle(again);
    SERVICE_STATUS status{};
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
    SC_HANDLE gone = nullptr;
    // Each successful open is closed before the next try. The loop ends when OpenServiceA fails,
    // which leaves gone null and its error in GetLastError, or after about 5 s.
    for (int i = 0; i < 500 && (gone = OpenServiceA(m_manager, Name, SERVICE_QUERY_STATUS)); ++i) {
        CloseServiceHandle(gone);
        Sleep(10);
    }
    EXPECT_EQ(gone, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
    CloseServiceHandle(service);
    // The name is free again.
    SC_HANDLE fresh = install(SERVICE_DEMAND_START);
    EXPECT_NE(fresh, nullptr);
    CloseServiceHandle(fresh);
}

TEST_F(OwnProcessService, AutomaticServiceStartsWithTheHostAndStopsWithIt) {
    SC_HANDLE service = install(SERVICE_AUTO_START);
    ASSERT_NE(service, nullptr);
    CloseServiceHandle(service);
    // The manager handle is closed before the host stops and a new one is opened after it
    // restarts. TearDown then closes the new one.
    CloseServiceHandle(m_manager);
    m_host.stop();
    ASSERT_TRUE(m_host.start());
    m_manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    service = OpenServiceA(m_manager, Name, SERVICE_QUERY_STATUS);
    ASSERT_NE(service, nullptr);
    EXPECT_TRUE(reaches(service, SERVICE_RUNNING));
    CloseServiceHandle(service);
    // Stopping the host stops the service first.
    EXPECT_EQ(m_host.stop(), 0);
    EXPECT_EQ(readFile(m_journal), "starting\nrunning\nstopping\nstopped\n");
}

TEST_F(OwnProcessService, ErrorsOfTheServiceCalls) {
    EXPECT_EQ(OpenServiceA(m_manager, "NoSuchService", SERVICE_QUERY_STATUS), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
    // A program the host did not start cannot become a service.
    SERVICE_TABLE_ENTRYA table[] = {{const_cast<char*>(Name), [](DWORD, LPSTR*) {}},
                                    {nullptr, nullptr}};
    EXPECT_FALSE(StartServiceCtrlDispatcherA(table));
    EXPECT_EQ(GetLastError(), ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    // An image that is not there.
    SC_HANDLE missing =
        CreateServiceA(m_manager, "Missing", nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                       SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, "/nonexistent/program", nullptr,
                       nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(missing, nullptr);
    EXPECT_FALSE(StartServiceA(missing, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(DeleteService(missing));
    CloseServiceHandle(missing);
    // Only root can switch ids, and the fork keeps the test process's own ids. Exit codes: 100
    // means the id switch failed, 1 means no manager, 2 means creation was not refused with access
    // denied, and 0 means pass.
    if (getuid() == 0) {
        ForkedChild nobody([](int) {
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
                return 100;
            }
            SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
            if (!manager) {
                return 1;
            }
            SC_HANDLE made =
                CreateServiceA(manager, "Sneaky", nullptr, SERVICE_ALL_ACCESS,
                               SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                               "x.sys", nullptr, nullptr, nullptr, nullptr, nullptr);
            return !made && GetLastError() == ERROR_ACCESS_DENIED ? 0 : 2;
        });
        EXPECT_EQ(nobody.wait(), 0);
    }
}

} // namespace

namespace {

// The pids of the running test services of this test's journal.
std::vector<pid_t> servicePids(const std::string& journal) {
    std::vector<pid_t> pids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        // Only all-digit entries are processes. The cmdline arguments are NUL-separated and become
        // spaces so that the journal path can be found.
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::string command = readFile(entry.path().string() + "/cmdline");
        std::replace(command.begin(), command.end(), '\0', ' ');
        std::string state = readFile(entry.path().string() + "/stat");
        // In stat the state follows the closing parenthesis of the command name. ") Z" excludes
        // zombies, which a killed service can remain as until it is reaped.
        if (command.find(journal) != std::string::npos && state.find(") Z") == std::string::npos) {
            pids.push_back(std::stoi(name));
        }
    }
    return pids;
}

size_t count(const std::string& text, const std::string& word) {
    size_t n = 0;
    // The search moves on by one character, so overlapping matches count. For example,
    // "running\nrunning\n" counts 2.
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        ++n;
    }
    return n;
}

} // namespace

// A service that dies is started again, later each time it dies again; one that was stopped
// stays stopped.
TEST_F(OwnProcessService, ADeadServiceIsStartedAgainAfterAGrowingPause) {
    SC_HANDLE service = install(SERVICE_DEMAND_START);
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(StartServiceA(service, 0, nullptr)) << GetLastError();
    ASSERT_TRUE(reaches(service, SERVICE_RUNNING));
    for (int death = 1; death <= 2; ++death) {
        std::vector<pid_t> pids = servicePids(m_journal);
        ASSERT_EQ(pids.size(), 1u);
        auto killedAt = std::chrono::steady_clock::now();
        ASSERT_EQ(kill(pids[0], SIGKILL), 0);
        std::vector<pid_t> now;
        // Waits up to about 8 s until the journal holds death+1 "running" lines: the first start
        // plus one per restart. Death 2 waits for 3.
        for (int i = 0; i < 800 && count(readFile(m_journal), "running") < size_t(death + 1); ++i) {
            Sleep(10);
        }
        auto pause = std::chrono::steady_clock::now() - killedAt;
        ASSERT_EQ(count(readFile(m_journal), "running"), size_t(death + 1)) << "death " << death;
        // The pause must be at least 900 ms after the first death and 1800 ms after the second, so
        // it grows with each death.
        EXPECT_GE(pause, std::chrono::milliseconds(900 * death)) << "death " << death;
        EXPECT_TRUE(reaches(service, SERVICE_RUNNING));
        now = servicePids(m_journal);
        ASSERT_EQ(now.size(), 1u);
        EXPECT_NE(now[0], pids[0]);
    }
    SERVICE_STATUS status{};
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
    ASSERT_TRUE(reaches(service, SERVICE_STOPPED));
    // After a stop by control, waits 1.5 s and then expects no process. The count stays at 3: one
    // start and two restarts.
    Sleep(1500);
    EXPECT_TRUE(servicePids(m_journal).empty());
    EXPECT_EQ(count(readFile(m_journal), "running"), 3u);
    CloseServiceHandle(service);
}
