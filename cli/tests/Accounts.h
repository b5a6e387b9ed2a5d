// Several accounts on one private system: children run as another uid (setresuid), quorlin run
// as a program by them. Accounts exist nowhere else; "users" (gid 100) plays the instance's
// group, so the suites boot their system with QUORLIN_GROUP=users.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace CliTests {

constexpr uid_t Member = 61234;
constexpr uid_t Stranger = 61235; // a member of the group too: another user of the system
constexpr uid_t Outsider = 61236; // not in the group
constexpr gid_t GroupId = 100;

struct Account {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    const char* name = "root";
};

inline const Account Root{};
inline const Account MemberAccount{Member, Member, {GroupId}, "member"};
inline const Account StrangerAccount{Stranger, Stranger, {GroupId}, "another member"};
inline const Account OutsiderAccount{Outsider, Outsider, {}, "outsider"};

struct Outcome {
    int exit = -1;
    std::string output;
};

// In a child: becomes the account for good.
inline bool becomeAccount(const Account& account) {
    return setgroups(account.groups.size(), account.groups.data()) == 0 &&
           setresgid(account.gid, account.gid, account.gid) == 0 &&
           setresuid(account.uid, account.uid, account.uid) == 0;
}

// A child as `account` running `body`, output and errors in one pipe; finish() waits for it and
// gives its exit code and what it printed.
class Started {
public:
    template <typename Body> Started(const Account& account, Body body) {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(fds[1], STDOUT_FILENO);
            dup2(fds[1], STDERR_FILENO);
            close(fds[0]);
            if (!becomeAccount(account))
                _exit(120);
            _exit(body());
        }
        close(fds[1]);
        m_output = fds[0];
    }
    // quorlin with `args`; a non-empty home gives the account settings of its own there.
    Started(const Account& account, const std::vector<std::string>& args,
            const std::string& home = {})
        : Started(account, [words = args, home]() mutable {
              if (!home.empty()) {
                  setenv("HOME", home.c_str(), 1);
                  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
              }
              std::string program = QUORLIN_CLI_PATH;
              std::vector<char*> argv{program.data()};
              for (auto& word : words)
                  argv.push_back(word.data());
              argv.push_back(nullptr);
              execv(argv[0], argv.data());
              return 127;
          }) {}
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
    ~Started() {
        if (m_pid > 0) {
            stop();
            finish();
        }
    }

    Outcome finish() {
        Outcome run;
        if (m_pid <= 0)
            return run;
        char buffer[4096];
        ssize_t n;
        while ((n = read(m_output, buffer, sizeof buffer)) > 0)
            run.output.append(buffer, static_cast<size_t>(n));
        close(m_output);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return run;
    }
    void stop() { kill(m_pid, SIGKILL); }
    // Still running? Leaves an ended child unreaped for finish().
    bool running() const {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0;
    }

private:
    pid_t m_pid = -1;
    int m_output = -1;
};

// Runs `body` in a child as `account`; its exit code, and what it printed.
template <typename Body> Outcome runAs(const Account& account, Body body) {
    return Started(account, body).finish();
}

inline Outcome quorlinAs(const Account& account, const std::vector<std::string>& args,
                         const std::string& home = {}) {
    return Started(account, args, home).finish();
}

// errno of opening `path` as the account (0: it opened).
inline int openAs(const Account& account, const std::string& path, int flags) {
    return runAs(account,
                 [&] {
                     int fd = open(path.c_str(), flags | O_CLOEXEC, 0600);
                     if (fd < 0)
                         return errno;
                     close(fd);
                     return 0;
                 })
        .exit;
}

} // namespace CliTests
