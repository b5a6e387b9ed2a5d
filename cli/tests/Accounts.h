// Several accounts on one private system: children run as another uid (setresuid), quorlin run
// as a program by them. Accounts exist nowhere else; "users" (gid 100) plays the instance's
// group, so the fixture boots its system with QUORLIN_GROUP=users.
#pragma once

#include <cerrno>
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
};

inline const Account Root{};
inline const Account MemberAccount{Member, Member, {GroupId}};
inline const Account StrangerAccount{Stranger, Stranger, {GroupId}};
inline const Account OutsiderAccount{Outsider, Outsider, {}};

struct Outcome {
    int exit = -1;
    std::string output;
};

// Runs `body` in a child as `account`; its exit code, and what it printed.
template <typename Body> Outcome runAs(const Account& account, Body body) {
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    pid_t child = fork();
    if (child == 0) {
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        if (setgroups(account.groups.size(), account.groups.data()) != 0 ||
            setresgid(account.gid, account.gid, account.gid) != 0 ||
            setresuid(account.uid, account.uid, account.uid) != 0)
            _exit(120);
        _exit(body());
    }
    close(fds[1]);
    Outcome run;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        run.output.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

inline Outcome quorlinAs(const Account& account, std::vector<std::string> args) {
    return runAs(account, [&] {
        std::vector<char*> argv;
        std::string program = QUORLIN_CLI_PATH;
        argv.push_back(program.data());
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        return 127;
    });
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
