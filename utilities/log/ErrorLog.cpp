/*
 * Works out the error log's directory and file from the environment, creates the directory chain
 * when asked, and appends single lines through a CLog opened for appending. Each call reads the
 * environment again, so a change applies to the next line.
 */
#include "log/ErrorLog.h"

#include "PelkUtilities/RefPtr.h"
#include "log/CLog.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace PelkUtilities {

namespace {

// HOME counts only when it is absolute. Otherwise the password entry of the real user is used, and
// /tmp is the last resort.
std::string homeDirectory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/')
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
    return "/tmp";
}

} // namespace

std::string errorLogDirectory() {
    // Relative values are to be ignored, as for every XDG variable.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/')
        return std::string(state) + "/quorlin";
    return homeDirectory() + "/.local/state/quorlin";
}

std::string errorLogPath() {
    return errorLogDirectory() + "/_errors.log";
}

bool makeErrorLogDirectory() {
    const std::string directory = errorLogDirectory();
    // Creates each prefix that ends before a slash, skipping the leading one, then the whole path.
    // For /a/b it creates /a, then /a/b; a part that already exists is not an error.
    for (size_t slash = directory.find('/', 1);; slash = directory.find('/', slash + 1)) {
        const std::string part = directory.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

void appendErrorLine(const char* text) {
    // The result is ignored: if the directory is missing, open fails and the line is dropped.
    makeErrorLogDirectory();
    RefPtr<ILog> log(new CLog);
    if (log->open(errorLogPath().c_str(), true)) {
        log->write("%s", text);
        log->close();
    }
}

} // namespace PelkUtilities
