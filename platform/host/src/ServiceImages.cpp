// Starting and stopping what a service's image is: a driver module loaded into the host, or a
// program run as a child process that connects back.
#include "Log.h"
#include "ServiceManager.h"
#include "StatusErrors.h"
#include "Subprocess.h"
#include "host/ErrorCodes.h"
#include "host/Protocol.h"
#include "kernel/IoManager.h"
#include "kernel/Strings.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The host's own environment is copied when building a service child's environment.
extern char** environ;

namespace Host {

namespace {

// Text shorter than the prefix never matches.
bool startsWithNoCase(const std::string& text, const char* prefix) {
    size_t n = std::strlen(prefix);
    return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

// The entry of `dir` named `name`, exactly or else ignoring case (images come from a
// case-insensitive world).
std::string findEntry(const std::string& dir, const std::string& name) {
    // An exact match costs one stat. Only on a miss is the directory scanned. If nothing matches,
    // the name is returned unchanged, so a later stat or access fails on it.
    struct stat info;
    if (::stat((dir + "/" + name).c_str(), &info) == 0) {
        return name;
    }
    std::string found;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (struct dirent* e = ::readdir(d)) {
            if (strcasecmp(e->d_name, name.c_str()) == 0) {
                found = e->d_name;
                break;
            }
        }
        ::closedir(d);
    }
    return found.empty() ? name : found;
}

} // namespace

std::string ServiceManager::resolveImage(const std::string& imagePath) const {
    std::string path = imagePath;
    if (startsWithNoCase(path, "\\??\\")) {
        path = path.substr(4);
    }
    bool relative = true;
    if (startsWithNoCase(path, "\\SystemRoot\\")) {
        path = path.substr(12);
    } else if (!path.empty() && (path[0] == '/' || path[0] == '\\')) {
        relative = false; // an absolute path on this machine
    }
    std::replace(path.begin(), path.end(), '\\', '/');
    if (!relative) {
        return path;
    }
    std::string resolved = m_config.systemDir;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        std::string part = path.substr(start, end - start);
        // Empty parts from doubled separators and "." are skipped. Any ".." rejects the whole path
        // with an empty result.
        if (!part.empty() && part != ".") {
            if (part == "..") {
                return {}; // never outside the system directory
            }
            // Each part is matched against the directory built so far, so case is resolved level
            // by level.
            std::string entry = findEntry(resolved, part);
            resolved.push_back('/');
            resolved.append(entry);
        }
        start = end + 1;
    }
    return resolved;
}

uint32_t ServiceManager::loadDriver(ServiceRuntime& service, const ServiceConfig& config) {
    std::string file = resolveImage(config.imagePath);
    struct stat info;
    // An empty result from resolveImage, such as one containing "..", is reported as FileNotFound
    // like a missing file.
    if (file.empty() || ::stat(file.c_str(), &info) != 0) {
        logLine("driver %s: no image at %s", config.name.c_str(), file.c_str());
        return WinError::FileNotFound;
    }
    // RTLD_NOW resolves every symbol at load, so unresolved imports fail here rather than later.
    // RTLD_LOCAL keeps the module's symbols from later modules.
    void* module = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        logLine("driver %s: %s", config.name.c_str(), ::dlerror());
        return WinError::BadExeFormat;
    }
    auto entry = reinterpret_cast<Kernel::DriverEntryFn>(::dlsym(module, "DriverEntry"));
    if (!entry) {
        ::dlclose(module);
        return WinError::BadExeFormat;
    }
    std::u16string registryPath = u"\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Services\\" +
                                  Kernel::toUtf16(config.name);
    DRIVER_OBJECT* driver = nullptr;
    NTSTATUS status = Kernel::loadDriver(entry, registryPath, &driver);
    // On failure the module is closed and the NTSTATUS is turned into a Windows error for the
    // caller.
    if (!NT_SUCCESS(status) || !driver) {
        ::dlclose(module);
        logLine("driver %s: entry failed with 0x%08X", config.name.c_str(),
                static_cast<uint32_t>(status));
        return errorFromStatus(status);
    }
    // A loaded driver counts as running at once and accepts only Stop.
    service.module = module;
    service.driver = driver;
    service.status = ServiceStatus{};
    service.status.type = config.type;
    service.status.state = StateRunning;
    service.status.controlsAccepted = AcceptStop;
    return 0;
}

void ServiceManager::unloadDriver(ServiceRuntime& service) {
    if (!service.driver) {
        return;
    }
    // The hook runs while the driver is still loaded, before its unload routine.
    if (m_beforeUnload) {
        m_beforeUnload(service.driver);
    }
    NTSTATUS status = Kernel::unloadDriver(service.driver);
    // When unload fails, the driver and module are both kept, so dlclose never runs under a loaded
    // driver.
    if (!NT_SUCCESS(status)) {
        return; // no unload routine: it stays loaded
    }
    service.driver = nullptr;
    ::dlclose(service.module);
    service.module = nullptr;
    logLine("driver %s unloaded", service.key.c_str());
}

std::vector<DEVICE_OBJECT*> ServiceManager::diskDevices() {
    std::vector<DEVICE_OBJECT*> devices;
    std::lock_guard lock(m_lock);
    for (auto& [key, service] : m_runtime) {
        if (!service->driver) {
            continue;
        }
        // Walks each loaded driver's device chain and keeps only devices with a Vpb and a
        // non-empty bookkeeping name.
        for (DEVICE_OBJECT* d = service->driver->DeviceObject; d; d = d->NextDevice) {
            if (d->Vpb && !d->Bookkeeping.name.empty()) {
                devices.push_back(d);
            }
        }
    }
    return devices;
}

void ServiceManager::setOwnHandles(std::function<int32_t(DEVICE_OBJECT*)> count) {
    std::lock_guard lock(m_lock);
    m_ownHandles = std::move(count);
}

void ServiceManager::setBeforeUnload(std::function<void(DRIVER_OBJECT*)> hook) {
    std::lock_guard lock(m_lock);
    m_beforeUnload = std::move(hook);
}

void ServiceManager::unloadDrivers() {
    std::lock_guard lock(m_lock);
    for (auto& [key, service] : m_runtime) {
        // stoppedLocked runs after each unload attempt, whether or not the driver stayed loaded.
        if (service->driver) {
            unloadDriver(*service);
            stoppedLocked(*service);
        }
    }
}

uint32_t ServiceManager::spawn(std::unique_lock<std::mutex>& lock, ServiceRuntime& service,
                               const ServiceConfig& config) {
    // New processes are refused while the manager is shutting down.
    if (m_shuttingDown) {
        return WinError::ServiceCannotAcceptCtrl;
    }
    // A quoted program may carry arguments after it; an unquoted image is one path.
    std::string image = config.imagePath;
    std::vector<std::string> args;
    // For example, "\"svc\"  -a -b" gives image "svc" and args {"-a", "-b"}, since runs of spaces
    // are skipped. With no closing quote, the rest of the string after the quote is the image and
    // there are no args.
    if (!image.empty() && image[0] == '"') {
        size_t close = image.find('"', 1);
        std::string rest = close == std::string::npos ? "" : image.substr(close + 1);
        image = image.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        size_t start = 0;
        while ((start = rest.find_first_not_of(' ', start)) != std::string::npos) {
            size_t end = rest.find(' ', start);
            args.push_back(rest.substr(start, end - start));
            start = end;
        }
    }
    std::string program = resolveImage(image);
    // The resolved program must exist and be executable.
    if (program.empty() || ::access(program.c_str(), X_OK) != 0) {
        return WinError::FileNotFound;
    }
    uint64_t token = 0;
    // The token is redrawn until it is non-zero.
    while (token == 0) {
        if (getrandom(&token, sizeof(token), 0) != sizeof(token)) {
            return WinError::NoSystemResources;
        }
    }
    // Everything the child needs is built before fork: after it only exec-safe calls.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        // The host's own variables with this prefix are dropped, so only the values set just below
        // reach the child.
        if (std::strncmp(*e, "QUORLIN_", 8) != 0) {
            env.emplace_back(*e);
        }
    }
    env.push_back("QUORLIN_RUNTIME_DIR=" + m_config.runtimeDir);
    env.push_back("QUORLIN_STATE_DIR=" + m_config.stateDir);
    env.push_back("QUORLIN_DRIVES_DIR=" + m_config.drivesDir);
    env.push_back(std::string(HostProtocol::ServiceTokenVariable) + "=" + std::to_string(token));
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    ProgramOptions options;
    options.environment = std::move(env);
    // The child starts in the program's own directory.
    options.directory = program.substr(0, program.rfind('/'));
    options.newSession = true;
    options.output =
        ::open(m_config.logFilePath().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    pid_t pid = spawnProgram(argv, options);
    // The log descriptor is closed in the host once spawnProgram returns.
    if (options.output >= 0) {
        ::close(options.output);
    }
    if (pid < 0) {
        return WinError::NoSystemResources;
    }
    // Runtime state from any earlier process is reset before the watcher starts, so the wait below
    // sees only this child.
    service.pid = pid;
    service.token = token;
    service.dispatcherConnected = false;
    service.controls.clear();
    service.status = ServiceStatus{};
    service.status.type = config.type;
    service.status.state = StateStartPending;
    service.startedAt = std::chrono::steady_clock::now();
    std::string key = service.key;
    // The watcher captures the pid, so it can tell whether its child is still the service's
    // current process.
    m_watchers.emplace_back([this, key, pid] { watchChild(key, pid); });
    // Started means: its dispatcher connected back.
    bool connected = service.changed.wait_for(lock, std::chrono::seconds(30), [&] {
        return service.dispatcherConnected || service.pid != pid;
    });
    if (connected && service.dispatcherConnected) {
        return 0;
    }
    // Still the same pid after 30 seconds: the child is killed and its watcher reaps it. Otherwise
    // it ended before connecting back.
    if (service.pid == pid) {
        ::kill(pid, SIGKILL);
        return WinError::ServiceRequestTimeout;
    }
    return WinError::ProcessAborted;
}

void ServiceManager::watchChild(std::string key, pid_t pid) {
    int status = 0;
    // waitpid is retried only when interrupted by a signal.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::unique_lock lock(m_lock);
    ServiceRuntime& service = runtime(key);
    // A different pid means the service has since been cleared or given another process, so this
    // exit changes nothing.
    if (service.pid != pid) {
        return;
    }
    logLine("service %s: process %d ended (status 0x%x)", key.c_str(), int(pid), status);
    // Running and never told to stop: it died.
    bool died = service.status.state == StateRunning;
    service.pid = 0;
    service.token = 0;
    service.dispatcherConnected = false;
    service.controls.clear();
    stoppedLocked(service);
    // Only a death while Running leads to a restart. An exit in any other state is just marked
    // stopped.
    if (died) {
        restartAfterDeath(lock, key);
    }
}

} // namespace Host
