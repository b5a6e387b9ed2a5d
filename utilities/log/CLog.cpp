/*
 * Writes formatted log lines straight to a file descriptor. Each write formats one line ending in
 * CR LF, and writeLine pushes every byte of it and syncs the file. error does the same and also
 * shows the text in a message box. open closes any earlier file first, and the destructor closes
 * the last one.
 */
#include "log/CLog.h"

#include "PelkUtilities/MessageBox.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace PelkUtilities {

CLog::~CLog() {
    close();
}

void CLog::AddRef() {
    ++m_count;
}

void CLog::Release() {
    if (--m_count <= 0)
        delete this;
}

bool CLog::open(const char* path, bool append) {
    close();
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? 0 : O_TRUNC);
    // The file is created readable and writable by its owner only, and without append an existing
    // file is emptied.
    const int fd = ::open(path, flags, 0600);
    if (fd < 0)
        return false;
    m_fd = fd;
    m_append = append;
    return true;
}

void CLog::close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

int CLog::formatLine(char (&line)[kLineBytes], const char* format, va_list args) {
    // A text too long for the line keeps its start: a log line cut short still says what
    // happened, where an empty one would not.
    constexpr int textRoom = kLineBytes - 2;
    int length = std::vsnprintf(line, textRoom, format, args);
    if (length < 0)
        length = 0;
    // vsnprintf returns the full length even when it cut the text short, so the length is clamped
    // to what was actually stored. At that limit CR, LF and the terminator fill the line's last
    // three bytes.
    if (length > textRoom - 1)
        length = textRoom - 1;
    line[length++] = '\r';
    line[length++] = '\n';
    line[length] = '\0';
    return length;
}

void CLog::writeLine(const char* line, int length) {
    // The descriptor is not opened with O_APPEND, so in append mode each line first seeks to the
    // current end of the file.
    if (m_append)
        ::lseek(m_fd, 0, SEEK_END);
    while (length > 0) {
        const ssize_t written = ::write(m_fd, line, static_cast<size_t>(length));
        if (written < 0) {
            // An interrupted write is retried, while any other error drops the rest of the line.
            if (errno == EINTR)
                continue;
            return;
        }
        line += written;
        length -= static_cast<int>(written);
    }
    ::fdatasync(m_fd);
}

void CLog::write(const char* format, ...) {
    if (m_fd < 0)
        return;
    char line[kLineBytes];
    va_list args;
    va_start(args, format);
    const int length = formatLine(line, format, args);
    va_end(args);
    writeLine(line, length);
}

void CLog::writeNothing(const char*, ...) {}

void CLog::error(const char* format, ...) {
    char line[kLineBytes];
    va_list args;
    va_start(args, format);
    const int length = formatLine(line, format, args);
    va_end(args);
    if (m_fd >= 0)
        writeLine(line, length);
    // Shown even without a file: the user must learn of the error either way.
    messageBox(nullptr, std::string(line, static_cast<size_t>(length) - 2), "Error", MbIconError);
}

void CLog::writeNothing2(const char*, ...) {}

} // namespace PelkUtilities
