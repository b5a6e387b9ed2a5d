#include "ServiceHost.h"

#include "ChannelClient.h"

#include "win32/Process.h"
#include "win32/Services.h"

#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace ServiceTests {

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args) {
    ProgramRun run;
    int out[2];
    if (pipe(out) != 0) {
        return run;
    }
    pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof(buffer))) > 0) {
        run.output.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string missingForServiceTests() {
    if (getuid() != 0) {
        return "needs root: only root may install services on the host";
    }
    return {};
}

CServiceHost::CServiceHost() : m_system(QUORLIN_SERVICE_PATH, QUORLIN_PELKDRIVE_PATH) {}

std::string CServiceHost::binaryDirectory() const {
    return m_system.serviceBinary().substr(0, m_system.serviceBinary().rfind('/'));
}

void CServiceHost::installDriverImage(const std::string& name) {
    m_system.installDriverImage(name);
}

bool CServiceHost::registerDriver(const std::string& name, DWORD startType) {
    return m_system.registerDriver(name, startType);
}

ProgramRun CServiceHost::runService(const std::vector<std::string>& args) {
    return runProgram(binary(), args);
}

bool CServiceHost::reboot() {
    return m_system.reboot();
}

bool CServiceHost::bootWithServiceAndDriver() {
    return m_system.boot() && waitState("QuorlinSrv", SERVICE_RUNNING) &&
           CChannelClient::waitForService(10000) && CChannelClient().answers();
}

DWORD CServiceHost::state(const std::string& name) const {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = OpenServiceA(manager, name.c_str(), SERVICE_QUERY_STATUS);
    SERVICE_STATUS status{};
    bool known = service && QueryServiceStatus(service, &status);
    if (service) {
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return known ? status.dwCurrentState : 0;
}

bool CServiceHost::waitState(const std::string& name, DWORD wanted, int milliseconds) const {
    for (int waited = 0; waited <= milliseconds; waited += 20) {
        if (state(name) == wanted) {
            return true;
        }
        Sleep(20);
    }
    return false;
}

bool CServiceHost::start(const std::string& name) const {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = OpenServiceA(manager, name.c_str(), SERVICE_ALL_ACCESS);
    bool started = service && StartServiceA(service, 0, nullptr);
    if (service) {
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return started;
}

bool CServiceHost::control(const std::string& name, DWORD code) const {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = OpenServiceA(manager, name.c_str(), SERVICE_ALL_ACCESS);
    SERVICE_STATUS status{};
    bool done = service && ControlService(service, code, &status);
    if (service) {
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return done;
}

void BootedService::SetUp() {
    if (std::string why = missingForServiceTests(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    ASSERT_TRUE(m_services.bootWithServiceAndDriver());
    ASSERT_TRUE(CChannelClient::waitForService(10000));
}

} // namespace ServiceTests
