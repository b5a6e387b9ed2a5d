// A small own-process service for the service manager's tests. It appends each state it
// reports to the file named by its first argument.
#include "win32/Win32.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

std::string g_journal;
SERVICE_STATUS_HANDLE g_handle = 0;
std::atomic<bool> g_run{true};

void report(DWORD state, const char* word) {
    SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS,
                          state,
                          state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0u,
                          0,
                          0,
                          0,
                          0};
    // Journal first: once reported, a control may come at once.
    std::ofstream(g_journal, std::ios::app) << word << "\n";
    SetServiceStatus(g_handle, &status);
}

void onControl(DWORD control) {
    if (control == SERVICE_CONTROL_STOP) {
        report(SERVICE_STOP_PENDING, "stopping");
        g_run = false;
    }
}

void serviceMain(DWORD, LPSTR*) {
    g_handle = RegisterServiceCtrlHandlerA("QuorlinTestSvc", onControl);
    if (!g_handle) {
        return;
    }
    report(SERVICE_START_PENDING, "starting");
    report(SERVICE_RUNNING, "running");
    while (g_run) {
        Sleep(20);
    }
    report(SERVICE_STOPPED, "stopped");
}

} // namespace

int main(int argc, char** argv) {
    g_journal = argc > 1 ? argv[1] : "/dev/null";
    char name[] = "QuorlinTestSvc";
    SERVICE_TABLE_ENTRYA table[] = {{name, serviceMain}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherA(table)) {
        std::fprintf(stderr, "not started as a service: %u\n", GetLastError());
        return 1;
    }
    return 0;
}
