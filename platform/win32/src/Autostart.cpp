/*
 * Keeps the Run value "Quorlin" of the user hive in a desktop autostart file instead of the hive.
 * `isAutostartValue` picks out that one value, and `read`, `write` and `remove` turn registry
 * reads, writes and deletes into reads and changes of the file. The command line is kept in the
 * file's Exec line, escaped on the way in and unescaped on the way out.
 */
#include "Autostart.h"

#include "host/ErrorCodes.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <strings.h>
#include <unistd.h>

namespace Win32Registry::Autostart {

namespace {

const char* const RunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const char* const ValueName = "Quorlin";

// The base directory is XDG_CONFIG_HOME when it is set and non-empty, else HOME plus "/.config",
// else "/root/.config".
std::string configHome() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config) {
        return config;
    }
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/root") + "/.config";
}

// Exec values are strings first (backslash escapes), then command lines (%% for %).
std::string escape(const std::string& commandLine) {
    // Example: `run "C:\x" 50%` becomes `run "C:\\x" 50%%`.
    std::string out;
    for (char c : commandLine) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '%') {
            out += "%%";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

// Reverses `escape`. A backslash pair gives its second character, with n and t read as newline and
// tab. A trailing lone backslash and a lone percent sign are kept as they are.
std::string unescape(const std::string& exec) {
    std::string out;
    for (size_t i = 0; i < exec.size(); ++i) {
        if (exec[i] == '\\' && i + 1 < exec.size()) {
            char next = exec[++i];
            out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
        } else if (exec[i] == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
            out += '%';
            ++i;
        } else {
            out += exec[i];
        }
    }
    return out;
}

} // namespace

// Only the user hive matches. Key path and value name are compared without regard to case, and a
// null value name (the key's default value) never matches.
bool isAutostartValue(Hive hive, const std::string& keyPath, const char* valueName) {
    return hive == Hive::User && valueName && strcasecmp(keyPath.c_str(), RunKey) == 0 &&
           strcasecmp(valueName, ValueName) == 0;
}

std::string desktopFile() {
    return configHome() + "/autostart/Quorlin.desktop";
}

// Returns nullopt when the file cannot be opened, which is read as "no value". A file without an
// Exec line gives an empty command line. Only the first line that begins with "Exec=" counts.
std::optional<std::string> read() {
    std::ifstream in(desktopFile());
    if (!in) {
        return std::nullopt;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 5, "Exec=") == 0) {
            return unescape(line.substr(5));
        }
    }
    return std::string();
}

uint32_t write(const std::string& commandLine) {
    std::string file = desktopFile();
    std::error_code error;
    // Any failure to create the directory is not returned here. It shows up when the stream below
    // fails to flush.
    std::filesystem::create_directories(std::filesystem::path(file).parent_path(), error);
    // The content goes to a per-process temporary file and is renamed over the real one. Readers
    // then see either the old file or the whole new one, and two processes writing at once do not
    // share a temporary file.
    std::string temporary = file + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Quorlin\n"
               "Exec="
            << escape(commandLine)
            << "\n"
               "X-GNOME-Autostart-enabled=true\n";
        if (!out.flush()) {
            std::remove(temporary.c_str());
            return WinError::AccessDenied;
        }
    }
    if (std::rename(temporary.c_str(), file.c_str()) != 0) {
        std::remove(temporary.c_str());
        return WinError::AccessDenied;
    }
    return WinError::Success;
}

// Returns Success when a file was removed, FileNotFound when there was none, and AccessDenied when
// removal failed.
uint32_t remove() {
    std::error_code error;
    if (std::filesystem::remove(desktopFile(), error)) {
        return WinError::Success;
    }
    return error ? WinError::AccessDenied : WinError::FileNotFound;
}

} // namespace Win32Registry::Autostart
