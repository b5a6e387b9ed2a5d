/*
 * Starts child programs with fork and execvpe, building the argument and environment arrays before
 * the fork so the child only resets signals, moves descriptors and execs. spawnProgram is the one
 * place that forks; runProgram and RunningProgram::start hand it a pipe's write end as the child's
 * output and close their own copy, so reading hits end-of-file once every writer is gone.
 * runProgram reads all output, then reaps the child. RunningProgram drains the pipe on a thread
 * into a bounded tail guarded by m_lock; exited, stop and the destructor reap the child and call
 * finish, which joins that thread and then closes the read end.
 */
#include "Subprocess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Host {

namespace {

// m_tail may grow to twice this before being cut back to its last TailBytes, so the erase runs
// about once per 2048 new bytes rather than on every read.
constexpr size_t TailBytes = 2048;

// The pointers alias the strings' buffers: `texts` must outlive the result and stay unchanged
// until exec.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& t : texts) {
        out.push_back(t.data());
    }
    out.push_back(nullptr);
    return out;
}

} // namespace

pid_t spawnProgram(const std::vector<std::string>& argv, const ProgramOptions& options) {
    if (argv.empty()) {
        return -1;
    }
    // Non-const copies give the char* that execvpe takes, and keep the buffers alive in this
    // frame, which the forked child shares.
    std::vector<std::string> args = argv;
    std::vector<std::string> env = options.environment;
    if (env.empty()) {
        env = {"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C"};
    }
    std::vector<char*> argp = pointers(args);
    std::vector<char*> envp = pointers(env);
    // Opened before the fork with O_CLOEXEC: the dup2 copies in the child lose that flag, while
    // this descriptor closes at exec.
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_t child = ::fork();
    if (child == 0) {
        // The host blocks its stop signals and ignores SIGPIPE; programs get the defaults.
        sigset_t none;
        sigemptyset(&none);
        pthread_sigmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        if (options.newSession) {
            ::setsid();
        }
        int out = options.output >= 0 ? options.output : null;
        ::dup2(null, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        // A failed chdir exits with 127, the same code as a failed exec, so both show up as status
        // 127.
        if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0) {
            _exit(127);
        }
        ::execvpe(argp[0], argp.data(), envp.data());
        // _exit skips atexit handlers and stdio flushing, which would otherwise run copies of the
        // host's state in the child.
        _exit(127);
    }
    if (null >= 0) {
        ::close(null);
    }
    return child;
}

int waitProgram(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1000;
        }
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    // A child killed by SIGTERM (15) gives -15.
    return WIFSIGNALED(status) ? -WTERMSIG(status) : -1000;
}

int runProgram(const std::vector<std::string>& argv, std::string* output) {
    int fds[2] = {-1, -1};
    if (output && ::pipe2(fds, O_CLOEXEC) != 0) {
        return -1000;
    }
    ProgramOptions options;
    options.output = output ? fds[1] : -1;
    pid_t child = spawnProgram(argv, options);
    if (output) {
        ::close(fds[1]);
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fds[0], buffer, sizeof(buffer))) > 0 || (n < 0 && errno == EINTR)) {
            if (n > 0) {
                output->append(buffer, static_cast<size_t>(n));
            }
        }
        ::close(fds[0]);
    }
    // When the spawn failed, the read above still ended at once, because the only writer had been
    // closed.
    return child < 0 ? -1000 : waitProgram(child);
}

RunningProgram::~RunningProgram() {
    if (m_pid > 0) {
        stop(SIGKILL);
    }
    finish();
}

bool RunningProgram::start(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    ProgramOptions options;
    options.output = fds[1];
    options.environment = environment;
    m_pid = spawnProgram(argv, options);
    ::close(fds[1]);
    if (m_pid < 0) {
        ::close(fds[0]);
        return false;
    }
    m_pipe = fds[0];
    m_drain = std::thread([this] {
        char buffer[4096];
        ssize_t n;
        // Runs until every writer of the pipe has closed it; EINTR retries.
        while ((n = ::read(m_pipe, buffer, sizeof(buffer))) > 0 || (n < 0 && errno == EINTR)) {
            if (n <= 0) {
                continue;
            }
            std::lock_guard lock(m_lock);
            m_tail.append(buffer, static_cast<size_t>(n));
            if (m_tail.size() > 2 * TailBytes) {
                m_tail.erase(0, m_tail.size() - TailBytes);
            }
        }
    });
    return true;
}

bool RunningProgram::exited() {
    if (m_pid <= 0) {
        return true;
    }
    int status = 0;
    pid_t done = ::waitpid(m_pid, &status, WNOHANG);
    // ECHILD means the child was already reaped, so it counts as ended.
    if (done == m_pid || (done < 0 && errno == ECHILD)) {
        m_pid = -1;
        finish();
        return true;
    }
    return false;
}

bool RunningProgram::waitFor(int milliseconds) {
    // Polls every 10 ms: with 25 it checks at 0, 10, 20 and 30 ms, so it can take up to 30 ms
    // before returning false.
    for (int waited = 0; !exited(); waited += 10) {
        if (waited >= milliseconds) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void RunningProgram::stop(int signal) {
    if (m_pid <= 0) {
        return;
    }
    ::kill(m_pid, signal);
    // Blocks until the child ends, so a signal it ignores keeps stop waiting.
    waitProgram(m_pid);
    m_pid = -1;
    finish();
}

void RunningProgram::finish() {
    // The pipe ends with the program (and any child of it that kept its end).
    if (m_drain.joinable() && m_pid <= 0) {
        m_drain.join();
    }
    if (!m_drain.joinable() && m_pipe >= 0) {
        ::close(m_pipe);
        m_pipe = -1;
    }
}

std::string RunningProgram::lastWords() const {
    std::lock_guard lock(m_lock);
    std::string text = m_tail;
    // Trailing blank lines are dropped first, so "disk full\n\n" gives "disk full" rather than an
    // empty line.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    size_t start = text.rfind('\n');
    return start == std::string::npos ? text : text.substr(start + 1);
}

} // namespace Host
