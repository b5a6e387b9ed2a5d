/*
 * Shares the folder where a drive letter's file system is mounted by running Samba's net tool
 * directly, with no shell in between. The letter, share name and comment are checked first, then
 * the folder is looked up under the drives directory, which comes from QUORLIN_DRIVES_DIR or the
 * default, and must exist as a directory. Next the first executable net on PATH is found and run
 * with its standard streams on /dev/null. Each failing step returns through fail() with its own
 * error code, and only a zero exit status from net counts as success.
 */
#include "ShareDisk.h"

#include "LastError.h"

#include "drivecontrol/CorvendErrors.h"
#include "shared/DriveLetter.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The child gets this process's environment through posix_spawn.
extern char** environ;

namespace Corvend {

using namespace PelkDrive;

namespace {

constexpr char DefaultDrivesDir[] = "/media/quorlin";
// Upper bounds in bytes; a longer name or comment is refused as an invalid parameter.
constexpr size_t MaxShareName = 80;
constexpr size_t MaxComment = 256;

// Samba's share names must not hold these, nor control characters.
bool validShareName(const std::string& name) {
    // An empty name is refused, and so is a leading '-', which net would read as an option, just
    // as for the comment.
    if (name.empty() || name.size() > MaxShareName || name.front() == '-')
        return false;
    // Going through unsigned char keeps bytes of 0x80 and above non-negative, so they pass and are
    // not caught by the control-character test.
    for (const unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || std::strchr("%<>*?|/\\+=;:\",[]", c) != nullptr)
            return false;
    }
    return true;
}

bool validComment(const std::string& text) {
    // An empty comment is allowed, unlike an empty name.
    if (text.size() > MaxComment || (!text.empty() && text.front() == '-'))
        return false; // net would read a leading '-' as an option
    for (const unsigned char c : text) {
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

// The first executable `name` on PATH, or "".
std::string findProgram(const char* name) {
    // Without PATH there is nowhere to look, so the caller reports that Samba is unavailable.
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return {};
    const std::string list = path;
    size_t start = 0;
    // The <= lets the entry after the last ':' be checked. With "/bin:/usr/bin" it checks "/bin"
    // (0..4), then "/usr/bin" (5..13), and start becomes 14 and stops. Empty entries, as in
    // "a::b", are skipped rather than taken as the current directory.
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string dir = list.substr(start, end - start);
        if (!dir.empty()) {
            const std::string candidate = dir + "/" + name;
            struct stat info {};
            // A directory or a non-executable file of that name does not count.
            if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return {};
}

std::string drivesDir() {
    // An empty value is treated the same as an unset one.
    const char* configured = std::getenv("QUORLIN_DRIVES_DIR");
    return (configured != nullptr && *configured != '\0') ? configured : DefaultDrivesDir;
}

// Runs the program with argv and no shell, its output to /dev/null; true on exit status 0.
bool runQuietly(const std::string& program, const std::vector<std::string>& arguments) {
    // The argument strings outlive the spawn, so pointing argv at their buffers is enough. argv[0]
    // is the caller's first argument, and posix_spawn wants a null-terminated array of char*.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // All three standard streams go to /dev/null, so net can neither wait for input nor print into
    // this process's terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned =
        ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The file actions are destroyed before this check, so nothing leaks when spawning fails.
    if (spawned != 0)
        return false;
    int status = 0;
    // waitpid is retried when a signal interrupts it; any other failure gives up without a status.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    // A child killed by a signal also counts as a failure, not just a non-zero exit.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

bool shareDiskFolder(char letter, const char* shareName, const char* description, bool readOnly) {
    // upper gives 0 for anything that is not a letter, which is caught in the next check.
    const char upper = DriveLetter::upper(letter);
    const std::string name = shareName != nullptr ? shareName : "";
    const std::string comment = description != nullptr ? description : "";
    if (upper == 0 || !validShareName(name) || !validComment(comment))
        return fail(ErrorInvalidParameter);

    // For example, 'q' with the default directory gives "/media/quorlin/Q".
    const std::string folder = drivesDir() + "/" + upper;
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return fail(ErrorDiskNotMounted);

    const std::string net = findProgram("net");
    if (net.empty())
        return fail(ErrorShareUnavailable);
    // R or F grants Everyone read-only or full access, and guest_ok=n requires a signed-in user.
    const std::vector<std::string> arguments = {"net",
                                                "usershare",
                                                "add",
                                                name,
                                                folder,
                                                comment,
                                                readOnly ? "Everyone:R" : "Everyone:F",
                                                "guest_ok=n"};
    if (!runQuietly(net, arguments))
        return fail(ErrorShareFailed);
    // On success the last error is cleared, so it does not keep an earlier failure.
    setLastError(ErrorNone);
    return true;
}

} // namespace Corvend
