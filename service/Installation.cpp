/*
 * Registers this executable with the service control manager as an own-process, auto-starting
 * service, or deletes that registration. The first command-line argument picks one of these or
 * running as the service.
 */
#include "Installation.h"

#include "DriverSettings.h"
#include "QuorlinService.h"
#include "win32/Services.h"

#include <cstdio>
#include <cstring>

namespace PelkService {

// Both operations open the manager with full access, which fails without administrative rights;
// creating also fails when a service of that name already exists.
bool installService(const std::string& binaryPath) {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) {
        return false;
    }
    SC_HANDLE service =
        CreateServiceA(manager, ServiceName, ServiceDisplayName, SERVICE_ALL_ACCESS,
                       SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                       binaryPath.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    // The new handle is not kept; success is judged by whether one came back.
    if (service) {
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return service != nullptr;
}

bool removeService() {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) {
        return false;
    }
    bool removed = false;
    // A missing service leaves the result false; DeleteService only marks the service, which goes
    // once it is stopped and its handles are closed.
    if (SC_HANDLE service = OpenServiceA(manager, ServiceName, SERVICE_ALL_ACCESS)) {
        removed = DeleteService(service);
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return removed;
}

int runCommandLine(int argc, char** argv) {
    // With no argument the process is treated as started by the control manager; runAsService
    // blocks until the service stops, and its result is not used.
    if (argc < 2) {
        runAsService();
    } else if (std::strcmp(argv[1], "-i") == 0) {
        // The host takes a path that starts with '/' as a path on this machine.
        std::fputs(installService(executablePath()) ? "\n\nService Installed Sucessfully\n"
                                                    : "\n\nError Installing Service\n",
                   stdout);
    } else if (std::strcmp(argv[1], "-d") == 0) {
        std::fputs(removeService() ? "\n\nService UnInstalled Sucessfully\n"
                                   : "\n\nError UnInstalling Service\n",
                   stdout);
    } else {
        std::fputs("\n\nUnknown Switch Usage\n\nFor Install use -i\n\nFor UnInstall use -d\n",
                   stdout);
    }
    return 0;
}

} // namespace PelkService
