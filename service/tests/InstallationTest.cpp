// Installing and removing the service, the command line, and what a start does about the
// driver: settings.ini, the registry's device name, starting or registering its service.
#include "ChannelClient.h"
#include "ServiceHost.h"
#include "win32/Win32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

using namespace ServiceTests;

namespace {

const std::string Installed = "\n\nService Installed Sucessfully\n";
const std::string InstallFailed = "\n\nError Installing Service\n";
const std::string Removed = "\n\nService UnInstalled Sucessfully\n";
const std::string RemoveFailed = "\n\nError UnInstalling Service\n";
const std::string Usage =
    "\n\nUnknown Switch Usage\n\nFor Install use -i\n\nFor UnInstall use -d\n";

std::string registryString(const std::string& key, const char* value) {
    HKEY handle = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) {
        return "<no key>";
    }
    char data[1024] = {};
    DWORD size = sizeof(data) - 1;
    DWORD type = 0;
    LONG error =
        RegQueryValueExA(handle, value, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(handle);
    if (error != ERROR_SUCCESS) {
        return "<no value>";
    }
    if (type == REG_DWORD) {
        DWORD number = 0;
        std::memcpy(&number, data, sizeof(number));
        return std::to_string(number);
    }
    return data;
}

bool deviceOpens(const std::string& path) {
    HANDLE device =
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(device);
    return true;
}

size_t occurrences(const std::string& text, const std::string& word) {
    size_t count = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        ++count;
    }
    return count;
}

class Installation : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string why = missingForServiceTests(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        ASSERT_TRUE(m_services.host().running());
    }

    CServiceHost m_services;
};

TEST_F(Installation, ArgumentsOtherThanTheTwoSwitchesPrintTheUsage) {
    for (const char* argument : {"-I", "-ix", "-i ", "-D", "x", ""}) {
        ProgramRun run = m_services.runService({argument});
        EXPECT_EQ(run.output, Usage) << "argument \"" << argument << "\"";
        EXPECT_EQ(run.exitCode, 0);
    }
    EXPECT_EQ(m_services.state("QuorlinSrv"), 0u) << "nothing was installed";
    // Without an argument and not started by the host: nothing on the console, still 0.
    ProgramRun plain = m_services.runService({});
    EXPECT_EQ(plain.output, "");
    EXPECT_EQ(plain.exitCode, 0);
}

TEST_F(Installation, InstallsOnceAndRemovesOnce) {
    ProgramRun first = m_services.runService({"-i"});
    EXPECT_EQ(first.output, Installed);
    EXPECT_EQ(first.exitCode, 0);
    const std::string key = "SYSTEM\\CurrentControlSet\\Services\\QuorlinSrv";
    EXPECT_EQ(registryString(key, "ImagePath"), m_services.binary());
    EXPECT_EQ(registryString(key, "DisplayName"), "Morvane Quorlin helper service");
    EXPECT_EQ(registryString(key, "Type"), "16");
    EXPECT_EQ(registryString(key, "Start"), "2");
    EXPECT_EQ(registryString(key, "ErrorControl"), "1");

    ProgramRun second = m_services.runService({"-i"});
    EXPECT_EQ(second.output, InstallFailed);
    EXPECT_EQ(second.exitCode, 0);

    EXPECT_EQ(m_services.runService({"-d"}).output, Removed);
    EXPECT_EQ(m_services.state("QuorlinSrv"), 0u);
    ProgramRun again = m_services.runService({"-d"});
    EXPECT_EQ(again.output, RemoveFailed);
    EXPECT_EQ(again.exitCode, 0);
}

TEST_F(Installation, BootStartsTheDriverThenTheServiceWhichLeavesARunningDriverAlone) {
    ASSERT_TRUE(m_services.bootWithServiceAndDriver());
    EXPECT_EQ(m_services.state("PelkDrive"), SERVICE_RUNNING);
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = OpenServiceA(manager, "QuorlinSrv", SERVICE_QUERY_STATUS);
    SERVICE_STATUS status{};
    ASSERT_TRUE(QueryServiceStatus(service, &status));
    EXPECT_EQ(status.dwServiceType, 0x30u);
    EXPECT_EQ(status.dwControlsAccepted, DWORD(SERVICE_ACCEPT_STOP));
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    // The boot started the driver once; the service found it running and asked nothing more.
    EXPECT_EQ(occurrences(m_services.host().logText(), "service PelkDrive start"), 1u)
        << m_services.host().logText();
}

TEST_F(Installation, WithoutSettingsTheDriverIsPelkDriveAndItsServiceIsRegistered) {
    m_services.installDriverImage();
    ASSERT_EQ(m_services.runService({"-i"}).output, Installed);
    ASSERT_EQ(m_services.state("PelkDrive"), 0u);
    ASSERT_TRUE(m_services.start("QuorlinSrv"));
    ASSERT_TRUE(CChannelClient::waitForService(10000));
    ASSERT_TRUE(CChannelClient().answers());
    EXPECT_EQ(m_services.state("PelkDrive"), SERVICE_RUNNING);
    const std::string key = "SYSTEM\\CurrentControlSet\\Services\\PelkDrive";
    EXPECT_EQ(registryString(key, "ImagePath"), "system32\\drivers\\PelkDrive.sys");
    EXPECT_EQ(registryString(key, "DisplayName"), "PelkDrive");
    EXPECT_EQ(registryString(key, "Type"), "1");
    EXPECT_EQ(registryString(key, "Start"), "1");
    EXPECT_EQ(registryString(key, "ErrorControl"), "1");
    EXPECT_EQ(m_services.state("QuorlinSrv"), SERVICE_RUNNING);
}

TEST_F(Installation, SettingsAndRegistryNameTheDriverAndItsControlDevice) {
    std::ofstream(m_services.binaryDirectory() + "/settings.ini")
        << "[Other]\nDriverServiceName=Wrong\n\n[general]\r\n driverservicename = OtherDrive\r\n";
    m_services.installDriverImage("OtherDrive");
    ASSERT_TRUE(m_services.registerDriver("OtherDrive", SERVICE_DEMAND_START));
    HKEY options = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE,
                              "SYSTEM\\CurrentControlSet\\Services\\OtherDrive\\Options", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &options, nullptr),
              ERROR_SUCCESS);
    const char name[] = "OtherControl";
    ASSERT_EQ(RegSetValueExA(options, "DeviceControlName", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(name), sizeof(name)),
              ERROR_SUCCESS);
    RegCloseKey(options);
    ASSERT_EQ(m_services.runService({"-i"}).output, Installed);

    ASSERT_TRUE(m_services.start("QuorlinSrv"));
    ASSERT_TRUE(CChannelClient::waitForService(10000));
    ASSERT_TRUE(CChannelClient().answers());
    EXPECT_EQ(m_services.state("OtherDrive"), SERVICE_RUNNING) << "started, not registered anew";
    EXPECT_EQ(m_services.state("PelkDrive"), 0u);
    EXPECT_TRUE(deviceOpens("\\\\.\\OtherControl0"));
}

HANDLE holdControlDevice() {
    return CreateFileA("\\\\.\\PelkDriveControl0", GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

bool channelGone() {
    for (int i = 0; i < 100 && CChannelClient::serviceRunning(); ++i) {
        Sleep(20);
    }
    return !CChannelClient::serviceRunning();
}

// The control device admits one handle. A program holding it for a moment while the service
// starts (a window polling its disks, a command) is waited for; one that keeps holding it has
// it taken back between its requests, so the service starts all the same.
TEST_F(Installation, AControlDeviceHeldByAProgramDoesNotKeepTheServiceFromStarting) {
    m_services.installDriverImage();
    ASSERT_TRUE(m_services.registerDriver("PelkDrive", SERVICE_DEMAND_START));
    ASSERT_TRUE(m_services.start("PelkDrive"));
    ASSERT_EQ(m_services.runService({"-i"}).output, Installed);

    HANDLE held = holdControlDevice();
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(m_services.start("QuorlinSrv"));
    Sleep(300);
    CloseHandle(held);
    ASSERT_TRUE(CChannelClient::waitForService(10000));
    EXPECT_TRUE(CChannelClient().answers());
    EXPECT_EQ(m_services.state("QuorlinSrv"), SERVICE_RUNNING);
    ASSERT_TRUE(m_services.control("QuorlinSrv", SERVICE_CONTROL_STOP));
    ASSERT_TRUE(channelGone());

    held = holdControlDevice();
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(m_services.start("QuorlinSrv"));
    ASSERT_TRUE(CChannelClient::waitForService(20000));
    EXPECT_TRUE(CChannelClient().answers());
    EXPECT_EQ(m_services.state("QuorlinSrv"), SERVICE_RUNNING);
    CloseHandle(held);
    EXPECT_EQ(m_services.state("PelkDrive"), SERVICE_RUNNING);
}

} // namespace
