// kernelhost's commands: run (foreground), start (daemon), stop, status.
#pragma once

#include "HostConfig.h"

#include <sys/types.h>

namespace Host {

struct DaemonOptions {
    HostConfig config;
    int readyFd = -1; // gets "ready\n" once clients can connect and boot services have started
    // Started by startHost: once ready, nothing is written to the starter's terminal or pipe.
    bool detached = false;
    pid_t stopWithPid = 0; // --stop-with=PID: stop once that process has ended
};

int runHost(DaemonOptions options);       // returns the exit code
int startHost(DaemonOptions options);     // forks, waits for readiness
int stopHost(const HostConfig& config);   // 0 stopped, 1 failed, 3 not running
int hostStatus(const HostConfig& config); // 0 running, 3 not running

} // namespace Host
