// A private system instance for the end-to-end tests: a kernelhost in temporary directories
// with the PelkDrive driver and QuorlinSrv installed as services, booted once.
#pragma once

#include "testsupport/PrivateInstance.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace CliTests {

class CSystemInstance final {
public:
    // Empty when this machine can run the tests, else the one line that says why not.
    static std::string missing();

    // Values (REG_SZ) of the driver's Options key, set before the driver loads.
    using DriverOptions = std::vector<std::pair<std::string, std::string>>;

    CSystemInstance();
    bool boot(const DriverOptions& driverOptions = {}); // true once the service serves requests
    bool serviceRunning(int milliseconds) const;        // its request channel is there
    TestSupport::PrivateInstance& host() { return m_host; }
    std::string drive(char letter) const { return m_host.drivesDir() + "/" + letter; }

private:
    TestSupport::PrivateInstance m_host;
    std::string m_binary;
};

} // namespace CliTests
