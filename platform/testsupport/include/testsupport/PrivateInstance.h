// A private kernelhost for one test: temporary runtime, state, drives and config directories,
// exported to this process (and its children) through QUORLIN_* and XDG_CONFIG_HOME, so the
// user-mode library talks to this instance only. Stopped and removed by the destructor, which
// also gives the environment back as it was. The host stops by itself once this process has
// ended, whatever way it died.
#pragma once

#include "testsupport/TempDir.h"

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace TestSupport {

class PrivateInstance final {
public:
    struct Options {
        std::string group;              // --group=; empty: the default
        std::string systemDir;          // --system-dir=; empty: <root>/system
        std::vector<std::string> extra; // more arguments for `kernelhost run`
    };

    PrivateInstance() : PrivateInstance(Options{}) {}
    explicit PrivateInstance(const Options& options);
    ~PrivateInstance();
    PrivateInstance(const PrivateInstance&) = delete;
    PrivateInstance& operator=(const PrivateInstance&) = delete;

    bool running() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    // SIGTERM, then the exit status of the host (-1 if it had to be killed).
    int stop();
    bool start(); // again, on the same directories (ready when it returns true)

    const std::string& root() const { return m_root; }
    std::string runtimeDir() const { return m_root + "/run"; }
    std::string stateDir() const { return m_root + "/state"; }
    std::string drivesDir() const { return m_root + "/drives"; }
    std::string configDir() const { return m_root + "/config"; }
    std::string systemDir() const { return m_systemDir; }
    std::string logText() const; // the host's log file
    // What the host printed (sanitizer reports among it); shown when it fails to start or ends
    // badly. The host never writes to this process's streams.
    std::string outputPath() const { return m_root + "/kernelhost.out"; }
    std::string outputText() const;

    static std::string hostBinary();

private:
    void reportOutput(const char* what) const;

    Options m_options;
    std::string m_root;
    std::string m_systemDir;
    std::vector<std::unique_ptr<ScopedEnvironment>> m_environment;
    pid_t m_pid = -1;
};

} // namespace TestSupport
