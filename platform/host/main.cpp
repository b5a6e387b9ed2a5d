// kernelhost: the process that plays the operating system for one system instance.
#include "Daemon.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Prints the synopsis to stderr and returns 64, the conventional exit status for a usage error.
int usage() {
    std::fprintf(stderr,
                 "usage: kernelhost run|start|stop|status [--runtime-dir=DIR] [--state-dir=DIR]\n"
                 "       [--drives-dir=DIR] [--system-dir=DIR] [--group=NAME] [--ready-fd=N]\n"
                 "       [--stop-with=PID]\n");
    return 64;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return usage();
    }
    std::string command = argv[1];
    // The configuration starts from the environment, so the options parsed below override it.
    Host::DaemonOptions options{Host::HostConfig::fromEnvironment()};
    for (int i = 2; i < argc; ++i) {
        std::string option = argv[i];
        // rfind with position 0 is a prefix test; 11 is the length of "--ready-fd=", and atoi
        // yields 0 for text that is not a number.
        if (option.rfind("--ready-fd=", 0) == 0) {
            options.readyFd = std::atoi(option.c_str() + 11);
        } else if (option.rfind("--stop-with=", 0) == 0) {
            options.stopWithPid = std::atoi(option.c_str() + 12);
        } else if (!options.config.applyOption(option)) {
            return usage();
        }
    }
    if (command == "run") {
        return Host::runHost(options);
    }
    if (command == "start") {
        return Host::startHost(options);
    }
    // stop and status take only the configuration, not the ready descriptor or pid to watch.
    if (command == "stop") {
        return Host::stopHost(options.config);
    }
    if (command == "status") {
        return Host::hostStatus(options.config);
    }
    return usage();
}
