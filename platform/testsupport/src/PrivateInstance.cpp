/*
 * Starts a kernelhost child on a fresh directory tree under /tmp and points this process's
 * environment at it, so clients find this host. The constructor makes the tree, sets the variables
 * through ScopedEnvironment and calls start; start and stop can then cycle the host over the same
 * directories, and the destructor stops it, deletes the tree and restores the variables. The
 * host's standard output and error go to kernelhost.out in the root, which reportOutput prints to
 * stderr when the host fails to start or ends with a nonzero or killed status.
 */
#include "testsupport/PrivateInstance.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace TestSupport {

namespace fs = std::filesystem;

std::string PrivateInstance::hostBinary() {
    const char* overridden = std::getenv("QUORLIN_KERNELHOST");
    // A nonempty QUORLIN_KERNELHOST wins over the built-in path; an empty one counts as unset.
    return overridden && *overridden ? overridden : QUORLIN_KERNELHOST_PATH;
}

PrivateInstance::PrivateInstance(const Options& options) : m_options(options) {
    char pattern[] = "/tmp/quorlin-host-XXXXXX";
    char* made = mkdtemp(pattern);
    // Without a root nothing is set up: m_root stays empty, so start returns false and the
    // destructor has nothing to remove.
    if (!made) {
        return;
    }
    m_root = made;
    // Other accounts (tests switch to nobody) must reach the socket.
    chmod(m_root.c_str(), 0755);
    for (const char* sub : {"run", "state", "drives", "config", "system"}) {
        fs::create_directories(m_root + "/" + sub);
        chmod((m_root + "/" + sub).c_str(), 0755);
    }
    m_systemDir = options.systemDir.empty() ? m_root + "/system" : options.systemDir;
    for (const auto& [name, value] :
         {std::pair<const char*, std::string>{"QUORLIN_RUNTIME_DIR", runtimeDir()},
          {"QUORLIN_STATE_DIR", stateDir()},
          {"QUORLIN_DRIVES_DIR", drivesDir()},
          {"XDG_CONFIG_HOME", configDir()}})
        m_environment.push_back(std::make_unique<ScopedEnvironment>(name, value));
    start();
}

bool PrivateInstance::start() {
    // Starting a host that runs is a no-op that reports success.
    if (m_pid > 0 || m_root.empty()) {
        return m_pid > 0;
    }
    int ready[2];
    if (pipe(ready) != 0) {
        return false;
    }
    std::vector<std::string> args = {hostBinary(),
                                     "run",
                                     "--runtime-dir=" + runtimeDir(),
                                     "--state-dir=" + stateDir(),
                                     "--drives-dir=" + drivesDir(),
                                     "--system-dir=" + m_systemDir,
                                     "--ready-fd=" + std::to_string(ready[1]),
                                     "--stop-with=" + std::to_string(::getpid())};
    if (!m_options.group.empty()) {
        args.push_back("--group=" + m_options.group);
    }
    args.insert(args.end(), m_options.extra.begin(), m_options.extra.end());
    // The host's output goes to a file, never to this process's streams: ctest reads those
    // through a pipe until every holder has closed it, and a host outliving a crashed test
    // would keep it open.
    const int output =
        ::open(outputPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_t child = fork();
    if (child == 0) {
        ::close(ready[0]);
        // The O_CLOEXEC descriptors are duplicated onto 0, 1 and 2, where the flag does not carry
        // over, so they survive execv; the ready pipe's write end has no O_CLOEXEC and is passed
        // by number. 126 means the redirection failed, 127 that execv did.
        if (output < 0 || nothing < 0 || ::dup2(nothing, STDIN_FILENO) < 0 ||
            ::dup2(output, STDOUT_FILENO) < 0 || ::dup2(output, STDERR_FILENO) < 0) {
            _exit(126);
        }
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ::close(ready[1]);
    for (int fd : {output, nothing}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    struct pollfd p {
        ready[0], POLLIN, 0
    };
    char text[8] = {};
    // With this process's write end closed, a host that dies before writing shows as end-of-file
    // here; success needs the first five bytes read within 20 s to be "ready".
    bool ok = child > 0 && poll(&p, 1, 20000) > 0 && ::read(ready[0], text, sizeof(text)) > 0 &&
              std::strncmp(text, "ready", 5) == 0;
    ::close(ready[0]);
    m_pid = child;
    if (!ok) {
        if (stop() == 0) { // else stop() has shown the output
            reportOutput("did not start");
        }
        return false;
    }
    return true;
}

int PrivateInstance::stop() {
    if (m_pid <= 0) {
        return -1;
    }
    ::kill(m_pid, SIGTERM);
    int status = 0;
    // SIGTERM gets 400 polls of 25 ms, about 10 s, before SIGKILL.
    for (int i = 0; i < 400; ++i) {
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            // A death by signal counts as -1, like a forced kill, and any nonzero result prints
            // the output.
            const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            if (code != 0) {
                reportOutput("ended badly");
            }
            return code;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ::kill(m_pid, SIGKILL);
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    reportOutput("had to be killed");
    return -1;
}

std::string PrivateInstance::outputText() const {
    std::ifstream in(outputPath());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void PrivateInstance::reportOutput(const char* what) const {
    const std::string text = outputText();
    if (text.empty()) {
        return;
    }
    std::fprintf(stderr, "private kernelhost in %s %s; it wrote:\n%s\n", m_root.c_str(), what,
                 text.c_str());
}

std::string PrivateInstance::logText() const {
    std::ifstream in(stateDir() + "/kernelhost.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

PrivateInstance::~PrivateInstance() {
    stop();
    if (!m_root.empty()) {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    while (!m_environment.empty()) // last set, first restored
        m_environment.pop_back();
}

} // namespace TestSupport
