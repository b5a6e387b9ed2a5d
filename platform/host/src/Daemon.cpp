#include "Daemon.h"

#include "HostContext.h"
#include "Log.h"
#include "PidFile.h"
#include "Server.h"
#include "StarterWatch.h"
#include "SystemServices.h"
#include "disks/DiskSystem.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace Host {

namespace {

bool makeDirectory(const std::string& path, std::filesystem::perms perms) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) {
        return false;
    }
    if (std::filesystem::exists(path, error)) {
        std::filesystem::permissions(path, perms, error);
    }
    return std::filesystem::is_directory(path, error);
}

void notifyReady(int fd) {
    if (fd >= 0) {
        ssize_t ignored = ::write(fd, "ready\n", 6);
        (void)ignored;
        ::close(fd);
    }
}

} // namespace

int runHost(DaemonOptions options) {
    HostConfig& config = options.config;
    config.resolveGroup();
    using std::filesystem::perms;
    if (!makeDirectory(config.runtimeDir, perms::owner_all | perms::group_read | perms::group_exec |
                                              perms::others_read | perms::others_exec) ||
        !makeDirectory(config.stateDir, perms::owner_all | perms::group_read | perms::group_exec |
                                            perms::others_read | perms::others_exec)) {
        std::fprintf(stderr, "kernelhost: cannot create %s or %s: %s\n", config.runtimeDir.c_str(),
                     config.stateDir.c_str(), std::strerror(errno));
        return 1;
    }
    PidFile pidFile(config.pidFilePath());
    if (!pidFile.acquire()) {
        std::fprintf(stderr, "kernelhost: another instance runs on %s\n",
                     config.runtimeDir.c_str());
        return 2;
    }
    openLog(config.logFilePath());
    logLine("kernelhost %d starting: runtime %s, state %s, system %s", int(getpid()),
            config.runtimeDir.c_str(), config.stateDir.c_str(), config.systemDir.c_str());

    // Signals are taken by one thread; every other thread keeps them blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // After the mask: the watching thread must not take the stop signals itself.
    if (options.stopWithPid > 0 && !stopWhenProcessEnds(options.stopWithPid)) {
        logLine("process %d to stop with is not running", int(options.stopWithPid));
        std::fprintf(stderr, "kernelhost: process %d is not running\n", int(options.stopWithPid));
        return 1;
    }

    HostContext host(config);
    Server server(host);
    std::string error;
    if (!server.listen(error)) {
        logLine("cannot listen: %s", error.c_str());
        std::fprintf(stderr, "kernelhost: %s\n", error.c_str());
        return 1;
    }
    SystemServices system(host);
    Disks::DiskSystem disks(config, *host.services);
    if (!disks.start(error)) {
        logLine("disks: %s", error.c_str());
    } else {
        host.disks = &disks;
    }
    // Clients are served from here on: services started at boot connect back.
    std::thread serving([&] { server.serve(); });
    system.boot();
    notifyReady(options.readyFd);
    logLine("ready on %s", config.socketPath().c_str());
    if (options.detached) {
        // Start-up errors went to the starter; from here on the log takes everything, and
        // a starter reading our output (a pipe, make, a terminal) sees it end.
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDERR_FILENO);
            ::close(null);
        }
    }

    int received = 0;
    sigwait(&stopSignals, &received);
    logLine("signal %d: stopping", received);
    system.stopServices(); // services get their stop control while clients are served
    server.stop();
    serving.join();
    host.disks = nullptr;
    disks.shutdown();       // file systems off the volumes before the drivers go
    system.unloadDrivers(); // every client is gone: no device is open
    logLine("kernelhost stopped");
    return 0;
}

int startHost(DaemonOptions options) {
    int ready[2];
    if (pipe(ready) != 0) {
        return 1;
    }
    pid_t child = fork();
    if (child < 0) {
        return 1;
    }
    if (child == 0) {
        ::close(ready[0]);
        setsid();
        if (fork() != 0) {
            _exit(0); // the daemon is not a child of the caller's session
        }
        // Descriptors the starter left open are not the daemon's to hold: a pipe among them
        // would never see its end while the daemon runs.
        int readyFd = ready[1];
        if (readyFd <= STDERR_FILENO) { // the starter had closed its standard streams
            int moved = fcntl(readyFd, F_DUPFD, STDERR_FILENO + 1);
            ::close(readyFd);
            readyFd = moved;
        }
        if (readyFd > STDERR_FILENO + 1) {
            ::close_range(STDERR_FILENO + 1, unsigned(readyFd) - 1, 0);
        }
        ::close_range(unsigned(readyFd) + 1, ~0U, 0);
        int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            if (null > STDERR_FILENO) {
                ::close(null);
            }
        }
        options.readyFd = readyFd;
        options.detached = true;
        _exit(runHost(options));
    }
    ::close(ready[1]);
    waitpid(child, nullptr, 0);
    char text[8] = {};
    ssize_t n = ::read(ready[0], text, sizeof(text));
    ::close(ready[0]);
    if (n > 0 && std::strncmp(text, "ready", 5) == 0) {
        return 0;
    }
    std::fprintf(stderr, "kernelhost: the daemon did not start\n");
    return 1;
}

int stopHost(const HostConfig& config) {
    pid_t pid = PidFile::holder(config.pidFilePath());
    if (pid <= 0) {
        std::fprintf(stderr, "kernelhost: not running\n");
        return 3;
    }
    if (kill(pid, SIGTERM) != 0) {
        std::fprintf(stderr, "kernelhost: cannot stop %d: %s\n", int(pid), std::strerror(errno));
        return 1;
    }
    for (int i = 0; i < 600; ++i) {
        if (PidFile::holder(config.pidFilePath()) == 0) {
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::fprintf(stderr, "kernelhost: %d did not stop\n", int(pid));
    return 1;
}

int hostStatus(const HostConfig& config) {
    pid_t pid = PidFile::holder(config.pidFilePath());
    if (pid <= 0) {
        std::printf("not running\n");
        return 3;
    }
    std::printf("running (pid %d)\n", int(pid));
    return 0;
}

} // namespace Host
