// Own-process services: started by the host as child processes that connect back, stopped
// by control, deleted when they stop.
#include "testsupport/ForkedChild.h"
#include "testsupport/PrivateInstance.h"
#include "win32/Win32.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <unistd.h>

using TestSupport::ForkedChild;
using TestSupport::PrivateInstance;

namespace {

const char* const Name = "QuorlinTestSvc";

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
        m_journal = m_host.root() + "/journal.txt";
        m_manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        ASSERT_NE(m_manager, nullptr);
    }
    void TearDown() override { CloseServiceHandle(m_manager); }

    SC_HANDLE install(DWORD startType) {
        std::string image = "\"" + std::string(QUORLIN_TEST_SERVICE_PATH) + "\" " + m_journal;
        return CreateServiceA(m_manager, Name, "Quorlin test service", SERVICE_ALL_ACCESS,
                              SERVICE_WIN32_OWN_PROCESS, startType, SERVICE_ERROR_NORMAL,
                              image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    }

    // Polls until the service reports `state` (the host's view of it).
    bool reaches(SC_HANDLE service, DWORD state) {
        SERVICE_STATUS status{};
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
    EXPECT_EQ(install(SERVICE_DEMAND_START), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_EXISTS);
    SERVICE_STATUS status{};
    EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);

    ASSERT_TRUE(StartServiceA(service, 0, nullptr)) << GetLastError();
    ASSERT_TRUE(reaches(service, SERVICE_RUNNING));
    ASSERT_TRUE(QueryServiceStatus(service, &status));
    EXPECT_EQ(status.dwControlsAccepted, SERVICE_ACCEPT_STOP);
    EXPECT_FALSE(StartServiceA(service, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);
    EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_PAUSE, &status));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_SERVICE_CONTROL) << "it accepts stop only";

    // The control returns once the service's handler has run.
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status)) << GetLastError();
    EXPECT_TRUE(status.dwCurrentState == SERVICE_STOP_PENDING ||
                status.dwCurrentState == SERVICE_STOPPED);
    EXPECT_TRUE(reaches(service, SERVICE_STOPPED));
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
    EXPECT_FALSE(DeleteService(service));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
    SC_HANDLE again = OpenServiceA(m_manager, Name, SERVICE_QUERY_STATUS);
    EXPECT_NE(again, nullptr) << "still there while it runs";
    CloseServiceHandle(again);
    SERVICE_STATUS status{};
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
    SC_HANDLE gone = nullptr;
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
