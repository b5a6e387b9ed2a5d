/*
 * Builds an end-to-end system on a PrivateInstance through its service manager and registry, as an
 * installer would: put the driver image under the system directory, register it as a kernel
 * driver, write its options, run the copied service's installer, restart the host and wait for the
 * service's mutex. boot runs these steps in that order and stops at the first failure; tests can
 * also call them one at a time.
 */
#include "testsupport/PrivateSystem.h"

#include "win32/Handles.h"
#include "win32/Process.h"
#include "win32/Registry.h"
#include "win32/Services.h"
#include "win32/Sync.h"

#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace TestSupport {

namespace fs = std::filesystem;

namespace {

// The service's request channel exists once this mutex does.
constexpr char ServiceReadyMutex[] = "Global\\QuorlinSvcRequest_server_global_mutex";

int runQuietly(const std::string& program, const std::string& argument) {
    const pid_t child = fork();
    // Runs program with one argument in a child and waits for it; 127 when execl fails, -1 when
    // the child was ended by a signal.
    if (child == 0) {
        execl(program.c_str(), program.c_str(), argument.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

std::string PrivateSystem::missing() {
    if (getuid() != 0)
        return "needs root: only root may install the driver and the service on the host";
    if (access("/dev/fuse", R_OK | W_OK) != 0)
        return "needs /dev/fuse: the drive letters' file systems are exported through FUSE";
    return {};
}

PrivateSystem::PrivateSystem(const std::string& servicePath, const std::string& driverPath)
    : m_driverPath(driverPath) {
    // m_host is declared first, so its root already exists here.
    fs::create_directories(m_host.root() + "/bin");
    m_serviceBinary = m_host.root() + "/bin/QuorlinSrv";
    fs::copy_file(servicePath, m_serviceBinary, fs::copy_options::overwrite_existing);
    fs::permissions(m_serviceBinary, fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
}

void PrivateSystem::installDriverImage(const std::string& name) {
    const std::string drivers = m_host.systemDir() + "/system32/drivers";
    fs::create_directories(drivers);
    // The image is a symlink to the built driver, at the name that registerDriver's relative image
    // path expects.
    fs::create_symlink(m_driverPath, drivers + "/" + name + ".sys");
}

bool PrivateSystem::registerDriver(const std::string& name, unsigned long startType) {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    const std::string image = "system32\\drivers\\" + name + ".sys";
    SC_HANDLE service =
        CreateServiceA(manager, name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                       SERVICE_KERNEL_DRIVER, static_cast<DWORD>(startType), SERVICE_ERROR_NORMAL,
                       image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    if (service)
        CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return service != nullptr;
}

bool PrivateSystem::setDriverOptions(const DriverOptions& options, const std::string& name) {
    if (options.empty())
        return true;
    HKEY key = nullptr;
    const std::string path = "SYSTEM\\CurrentControlSet\\Services\\" + name + "\\Options";
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return false;
    bool written = true;
    // Every value is written even after one fails, since the call comes before && written; the
    // size counts the terminating NUL.
    for (const auto& [value, text] : options)
        written = RegSetValueExA(key, value.c_str(), 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS &&
                  written;
    RegCloseKey(key);
    return written;
}

bool PrivateSystem::installService() {
    return runQuietly(m_serviceBinary, "-i") == 0;
}

bool PrivateSystem::reboot() {
    // Stop and start keep the same directories; start returns true only once the host reported
    // ready.
    m_host.stop();
    return m_host.start();
}

bool PrivateSystem::waitForService(int milliseconds) const {
    for (int waited = 0; waited <= milliseconds; waited += 20) {
        // Polls every 20 ms, so the default 15000 ms makes up to 751 tries; only the mutex's
        // existence matters, and the handle is closed at once.
        if (HANDLE server = OpenMutexA(SYNCHRONIZE, FALSE, ServiceReadyMutex)) {
            CloseHandle(server);
            return true;
        }
        Sleep(20);
    }
    return false;
}

bool PrivateSystem::boot(const DriverOptions& driverOptions) {
    installDriverImage();
    // Driver options must be written before reboot, the step at which the host starts the
    // system-start driver.
    return registerDriver("PelkDrive", SERVICE_SYSTEM_START) && setDriverOptions(driverOptions) &&
           installService() && reboot() && waitForService();
}

} // namespace TestSupport
