// Programs the host runs: file-system tools and own-process services. One fork/exec, with an
// argument vector and never a shell; everything the child needs is built before the fork.
#pragma once

#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace Host {

struct ProgramOptions {
    // The child's whole environment; empty: a plain PATH and LC_ALL=C.
    std::vector<std::string> environment;
    std::string directory;   // working directory; empty: the host's
    int output = -1;         // standard output and error; -1: /dev/null
    bool newSession = false; // its own session, away from the host's terminal signals
};

// Starts `argv` (a bare name is searched in PATH); its pid, or -1.
pid_t spawnProgram(const std::vector<std::string>& argv, const ProgramOptions& options = {});

// Waits for a child; its exit status, -signal when killed, or -1000 when it could not be had.
int waitProgram(pid_t pid);

// Runs a program and waits; its exit status (negative: see waitProgram). What it printed on
// standard output and error goes to `output` when one is given.
int runProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

// A program left running (a FUSE tool in the foreground). What it prints is drained all along
// and the end of it kept, so a tool that fails can say why and one that chatters never blocks.
class RunningProgram final {
public:
    RunningProgram() = default;
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    // `environment`: the child's whole environment, as in ProgramOptions.
    bool start(const std::vector<std::string>& argv,
               const std::vector<std::string>& environment = {});
    pid_t pid() const { return m_pid; }
    bool running() const { return m_pid > 0; }
    bool exited();                  // reaps it when it has ended
    void stop(int signal);          // signal, then wait for its end
    bool waitFor(int milliseconds); // true once it ended
    std::string lastWords() const;  // the last line it printed

private:
    void finish();

    pid_t m_pid = -1;
    int m_pipe = -1;
    std::thread m_drain;
    mutable std::mutex m_lock;
    std::string m_tail;
};

} // namespace Host
