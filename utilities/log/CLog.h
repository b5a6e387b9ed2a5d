// The log object: one formatted line per call, CR LF, flushed to disk, so the file survives a
// crash that follows.
#pragma once

#include "PelkUtilities/ILog.h"

#include <cstdarg>

namespace PelkUtilities {

class CLog final : public ILog {
public:
    // A line's text and its CR LF share this many bytes, the terminating zero included.
    static constexpr int kLineBytes = 3000;

    CLog() = default;
    ~CLog() override;
    CLog(const CLog&) = delete;
    CLog& operator=(const CLog&) = delete;

    void AddRef() override;
    void Release() override;

    bool open(const char* path, bool append) override;
    void close() override;
    void write(const char* format, ...) override PELK_PRINTF_FORMAT(2, 3);
    void writeNothing(const char* format, ...) override PELK_PRINTF_FORMAT(2, 3);
    void error(const char* format, ...) override PELK_PRINTF_FORMAT(2, 3);
    void writeNothing2(const char* format, ...) override PELK_PRINTF_FORMAT(2, 3);

private:
    // Formats one line ending in CR LF into line; returns its length.
    static int formatLine(char (&line)[kLineBytes], const char* format, va_list args);
    void writeLine(const char* line, int length);

    int m_count = 0;
    int m_fd = -1;
    bool m_append = false;
};

} // namespace PelkUtilities
