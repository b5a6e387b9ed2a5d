// A whole private system for end-to-end tests: a PrivateInstance with the PelkDrive driver as a
// system-start driver and a private copy of QuorlinSrv (so a settings.ini beside it is this
// test's alone) installed as an automatic service, booted until the service serves requests.
#pragma once

#include "testsupport/PrivateInstance.h"

#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

class PrivateSystem final {
public:
    // Values (REG_SZ) of the driver's Options key, set before the driver loads.
    using DriverOptions = std::vector<std::pair<std::string, std::string>>;

    // Empty when this machine can run end-to-end tests, else the one line that says why not.
    static std::string missing();

    PrivateSystem(const std::string& servicePath, const std::string& driverPath);
#if defined(QUORLIN_SERVICE_PATH) && defined(QUORLIN_PELKDRIVE_PATH)
    // The programs this test target was built with.
    PrivateSystem() : PrivateSystem(QUORLIN_SERVICE_PATH, QUORLIN_PELKDRIVE_PATH) {}
#endif
    PrivateSystem(const PrivateSystem&) = delete;
    PrivateSystem& operator=(const PrivateSystem&) = delete;

    PrivateInstance& host() {
        return m_host;
    }
    const std::string& serviceBinary() const {
        return m_serviceBinary;
    }
    std::string drive(char letter) const {
        return m_host.drivesDir() + "/" + letter;
    }

    // The steps of a boot, for tests that take them one by one.
    void installDriverImage(const std::string& name = "PelkDrive");
    bool registerDriver(const std::string& name, unsigned long startType);
    bool setDriverOptions(const DriverOptions& options, const std::string& name = "PelkDrive");
    bool installService(); // QuorlinSrv -i
    bool reboot();         // a host restart starts system drivers and automatic services
    bool waitForService(int milliseconds = 15000) const;

    // All of it: true once the service serves requests.
    bool boot(const DriverOptions& driverOptions = {});

private:
    PrivateInstance m_host;
    std::string m_driverPath;
    std::string m_serviceBinary;
};

} // namespace TestSupport
