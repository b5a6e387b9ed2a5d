// A private host with the driver's image and a copy of QuorlinSrv (so that a settings.ini
// beside it belongs to this test alone), and the service manager calls the tests need.
#pragma once

#include "testsupport/PrivateSystem.h"
#include "win32/Types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ServiceTests {

struct ProgramRun {
    int exitCode = -1;
    std::string output;
};
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args);

// Empty when this machine can run the tests, else the one line that says why not.
std::string missingForServiceTests();

class CServiceHost final {
public:
    CServiceHost();

    TestSupport::PrivateInstance& host() { return m_system.host(); }
    const std::string& binary() const { return m_system.serviceBinary(); }
    std::string binaryDirectory() const;

    // system32\drivers\<name>.sys in the host's system directory.
    void installDriverImage(const std::string& name = "PelkDrive");
    bool registerDriver(const std::string& name, DWORD startType);
    ProgramRun runService(const std::vector<std::string>& args);

    // Stops and starts the host: a boot that starts system drivers and automatic services.
    bool reboot();
    // The driver (system start) and QuorlinSrv (installed with "-i") as a boot starts them;
    // true once the service answers requests.
    bool bootWithServiceAndDriver();

    DWORD state(const std::string& service) const; // 0 when there is no such service
    bool waitState(const std::string& service, DWORD state, int milliseconds = 15000) const;
    bool start(const std::string& service) const;
    bool control(const std::string& service, DWORD control) const;

private:
    TestSupport::PrivateSystem m_system;
};

// A test with the driver and QuorlinSrv booted in a private system, the service answering;
// skipped where this machine cannot run it. A derived SetUp calls this one first and returns
// when it skipped or failed.
class BootedService : public ::testing::Test {
protected:
    void SetUp() override;
    bool ready() const { return !IsSkipped() && !HasFatalFailure(); }

    CServiceHost m_services;
};

} // namespace ServiceTests
