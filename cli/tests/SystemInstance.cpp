/*
 * Sets up and starts a private host that carries the driver and the helper service for end-to-end
 * tests. The constructor copies the service binary into the host's bin folder, and boot relies on
 * that copy. Boot links the driver into the host's drivers folder and registers it as a
 * system-start kernel driver. It then installs the service by running the copy with -i, stores any
 * driver options under the driver's Options key, restarts the host, and waits for the service's
 * server mutex. missing gives the reason the host cannot run, or an empty string when it can.
 */
#include "SystemInstance.h"

#include "win32/Handles.h"
#include "win32/Process.h"
#include "win32/Registry.h"
#include "win32/Services.h"
#include "win32/Sync.h"

#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace CliTests {

namespace {

// Forks and runs program with a single argument. A child whose exec fails exits 127, and a child
// ended by a signal gives -1.
int runQuietly(const std::string& program, const std::string& argument) {
    pid_t child = fork();
    if (child == 0) {
        execl(program.c_str(), program.c_str(), argument.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool serviceServing(int milliseconds) {
    // Checks every 20 ms, so 15000 allows 751 tries (0, 20, ..., 15000). Each handle is closed at
    // once, so the probe holds nothing open.
    for (int waited = 0; waited <= milliseconds; waited += 20) {
        HANDLE server =
            OpenMutexA(SYNCHRONIZE, FALSE, "Global\\QuorlinSvcRequest_server_global_mutex");
        if (server) {
            CloseHandle(server);
            return true;
        }
        Sleep(20);
    }
    return false;
}

} // namespace

std::string CSystemInstance::missing() {
    // Root is checked before /dev/fuse, so a caller lacking both is told only about root.
    if (getuid() != 0)
        return "needs root: only root may install the driver and the service on the host";
    if (access("/dev/fuse", R_OK | W_OK) != 0)
        return "needs /dev/fuse: the drive letters' file systems are exported through FUSE";
    return {};
}

CSystemInstance::CSystemInstance() {
    fs::create_directories(m_host.root() + "/bin");
    m_binary = m_host.root() + "/bin/QuorlinSrv";
    fs::copy_file(QUORLIN_SERVICE_PATH, m_binary, fs::copy_options::overwrite_existing);
}

bool CSystemInstance::boot(const DriverOptions& driverOptions) {
    const std::string drivers = m_host.systemDir() + "/system32/drivers";
    fs::create_directories(drivers);
    // create_symlink throws when the link already exists, so boot runs once per host.
    fs::create_symlink(QUORLIN_PELKDRIVE_PATH, drivers + "/PelkDrive.sys");
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE driver = CreateServiceA(manager, "PelkDrive", "PelkDrive", SERVICE_ALL_ACCESS,
                                      SERVICE_KERNEL_DRIVER, SERVICE_SYSTEM_START,
                                      SERVICE_ERROR_NORMAL, "system32\\drivers\\PelkDrive.sys",
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
    if (driver)
        CloseServiceHandle(driver);
    CloseServiceHandle(manager);
    // Both handles are closed before this check, so a failed create leaks nothing. The service is
    // installed only after the driver's entry exists.
    if (!driver || runQuietly(m_binary, "-i") != 0)
        return false;
    if (!driverOptions.empty()) {
        HKEY options = nullptr;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE,
                            "SYSTEM\\CurrentControlSet\\Services\\PelkDrive\\Options", 0, nullptr,
                            0, KEY_ALL_ACCESS, nullptr, &options, nullptr) != ERROR_SUCCESS)
            return false;
        for (const auto& [name, value] : driverOptions)
            RegSetValueExA(options, name.c_str(), 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>(value.size() + 1));
        RegCloseKey(options);
    }
    m_host.stop();
    // The host is restarted only after the driver, the service and the options are all in place.
    return m_host.start() && serviceServing(15000);
}

bool CSystemInstance::serviceRunning(int milliseconds) const {
    return serviceServing(milliseconds);
}

} // namespace CliTests
