/*
 * Locates the executable through /proc/self/exe and derives the data folder from its directory. An
 * environment override wins, then the configured install directory, then a share/quorlin folder
 * one level up, then the program's own folder.
 */
#include "app/DataFolder.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

// Set from the install prefix by the build.
#ifndef QUORLIN_INSTALLED_BINDIR
#define QUORLIN_INSTALLED_BINDIR "/usr/bin"
#define QUORLIN_INSTALLED_DATADIR "/usr/share/quorlin"
#endif

namespace QuorlinGui {

std::string programPath() {
    char path[PATH_MAX];
    // One byte is held back and the string is built from the returned length, because readlink
    // adds no terminator; on failure the result is empty.
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

std::string dataFolder() {
    const char* configured = std::getenv("QUORLIN_DATA_DIR");
    if (configured != nullptr && *configured != 0)
        return configured;
    const fs::path program = fs::path(programPath()).parent_path();
    if (program == QUORLIN_INSTALLED_BINDIR)
        return QUORLIN_INSTALLED_DATADIR;
    std::error_code error;
    const fs::path installed = program.parent_path() / "share" / "quorlin";
    // The error_code form keeps a missing or unreadable folder from throwing.
    if (fs::is_directory(installed, error))
        return installed.string();
    return program.string();
}

} // namespace QuorlinGui
