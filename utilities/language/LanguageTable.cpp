/*
 * Reads "key=value" lines into a sorted map and answers lookups from it. The path overload checks
 * the file before passing a stream to the stream overload. That overload feeds each piece fgets
 * returns to addLine, which decodes escapes, trims trailing white space, splits at '=' and stores
 * the entry.
 */
#include "language/LanguageTable.h"

#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace PelkUtilities {

namespace {

void replaceAll(std::string& text, const char* from, char to) {
    // Each two-character escape becomes one character, and the search resumes right after it. A
    // backslash followed by n in the file becomes a real newline.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
        text.replace(at, 2, 1, to);
}

bool isTrailingSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

} // namespace

bool LanguageTable::load(const char* path) {
    if (path == nullptr)
        return false;
    // Non-blocking, so opening a named pipe returns at once instead of waiting for a writer.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<uint64_t>(info.st_size) > kMaxFileBytes) {
        ::close(fd);
        return false;
    }
    // On success the stream owns the descriptor and fclose closes it, so only a failed fdopen
    // needs the explicit close.
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file(::fdopen(fd, "r"), &std::fclose);
    if (!file) {
        ::close(fd);
        return false;
    }
    load(file.get());
    return true;
}

void LanguageTable::load(std::FILE* file) {
    char buffer[kLineBuffer];
    while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
        // Lines are taken as fgets gives them (a long one in pieces); trailing white space,
        // the line end among it, goes below.
        addLine(std::string(buffer));
    }
}

void LanguageTable::addLine(std::string line) {
    replaceAll(line, "\\r", '\r');
    replaceAll(line, "\\n", '\n');
    size_t end = line.size();
    while (end > 0 && isTrailingSpace(line[end - 1]))
        --end;
    line.resize(end);
    // The line is split at the first '=', so a value may contain '=' but a key cannot. Spaces are
    // kept: "Open = Ouvrir" stores the key "Open " with the value " Ouvrir".
    const size_t equals = line.find('=');
    if (line.empty() || equals == std::string::npos)
        return;
    // A later line with the same key replaces the earlier value.
    m_entries.insert_or_assign(line.substr(0, equals), line.substr(equals + 1));
}

const char* LanguageTable::lookup(const char* text) const {
    if (text == nullptr || *text == '\0')
        return nullptr;
    const auto it = m_entries.find(text);
    return it == m_entries.end() ? text : it->second.c_str();
}

} // namespace PelkUtilities
