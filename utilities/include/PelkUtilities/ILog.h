// A plain text log: one formatted line per call, ended with CR LF and flushed at once.
#pragma once

#include "PelkUtilities/IRefCounted.h"

#define PELK_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))

namespace PelkUtilities {

class ILog : public IRefCounted {
public:
    // append: keep an existing file and write at its end; otherwise start it empty.
    virtual bool open(const char* path, bool append) = 0;                            // 3
    virtual void close() = 0;                                                        // 4
    virtual void write(const char* format, ...) PELK_PRINTF_FORMAT(2, 3) = 0;        // 5
    virtual void writeNothing(const char* format, ...) PELK_PRINTF_FORMAT(2, 3) = 0; // 6
    // As write, then shows the text in an error box.
    virtual void error(const char* format, ...) PELK_PRINTF_FORMAT(2, 3) = 0;         // 7
    virtual void writeNothing2(const char* format, ...) PELK_PRINTF_FORMAT(2, 3) = 0; // 8
};

} // namespace PelkUtilities
