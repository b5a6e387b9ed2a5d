// DbgPrint: every call is formatted into its own buffer and becomes one line of the sink.
#include "kernel/Debug.h"
#include "Internal.h"
#include "kernel/Strings.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <unistd.h>

namespace Kernel {
namespace {

struct Sink {
    std::mutex lock;
    std::deque<std::string> lines;
    bool toStderr = false;
};

Sink& sink() {
    static Sink* instance = [] {
        auto* s = new Sink; // lives for the whole process
        const char* flag = std::getenv("QUORLIN_KERNEL_DEBUG");
        s->toStderr = flag != nullptr && std::strcmp(flag, "1") == 0;
        return s;
    }();
    return *instance;
}

template <typename T>
void appendFormatted(std::string& out, const std::string& directive, T value) {
    char small[256];
    const int n = std::snprintf(small, sizeof small, directive.c_str(), value);
    if (n < 0)
        return;
    if (static_cast<size_t>(n) < sizeof small) {
        out.append(small, static_cast<size_t>(n));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), directive.c_str(), value);
    out.append(big.data(), static_cast<size_t>(n));
}

enum class Size { Default, Char, Short, Long, LongLong, IntMax, SizeT, PtrDiff, LongDouble };

std::u16string wideText(const WCHAR* text, int precision) {
    if (text == nullptr)
        return u"(null)";
    std::u16string out;
    for (size_t i = 0; text[i] != 0 && (precision < 0 || i < size_t(precision)); ++i)
        out.push_back(text[i]);
    return out;
}

std::string format(const char* fmt, va_list args) {
    std::string out;
    const char* p = fmt;
    while (*p != 0 && out.size() < maxDebugLine) {
        if (*p != '%') {
            out.push_back(*p++);
            continue;
        }
        const char* start = p++;
        if (*p == '%') {
            out.push_back('%');
            ++p;
            continue;
        }
        std::string flags;
        while (*p != 0 && std::strchr("-+ #0", *p) != nullptr)
            flags.push_back(*p++);
        int width = -1;
        if (*p == '*') {
            width = va_arg(args, int);
            ++p;
            if (width < 0) {
                flags.push_back('-');
                width = -width;
            }
        } else if (*p >= '0' && *p <= '9') {
            width = 0;
            while (*p >= '0' && *p <= '9')
                width = std::min(width * 10 + (*p++ - '0'), 100000);
        }
        int precision = -1;
        if (*p == '.') {
            ++p;
            precision = 0;
            if (*p == '*') {
                precision = va_arg(args, int);
                ++p;
            } else {
                while (*p >= '0' && *p <= '9')
                    precision = std::min(precision * 10 + (*p++ - '0'), 100000);
            }
        }
        // Nothing is wider than the line may be.
        width = std::min(width, int(maxDebugLine));
        precision = std::min(precision, int(maxDebugLine));

        Size size = Size::Default;
        bool wide = false;
        if (*p == 'h') {
            ++p;
            size = Size::Short;
            if (*p == 'h') {
                ++p;
                size = Size::Char;
            }
        } else if (*p == 'l') {
            ++p;
            size = Size::Long;
            wide = true;
            if (*p == 'l') {
                ++p;
                size = Size::LongLong;
                wide = false;
            }
        } else if (*p == 'w') {
            ++p;
            wide = true;
        } else if (*p == 'j') {
            ++p;
            size = Size::IntMax;
        } else if (*p == 'z') {
            ++p;
            size = Size::SizeT;
        } else if (*p == 't') {
            ++p;
            size = Size::PtrDiff;
        } else if (*p == 'L') {
            ++p;
            size = Size::LongDouble;
        } else if (*p == 'I') {
            if (p[1] == '6' && p[2] == '4') {
                p += 3;
                size = Size::LongLong;
            } else if (p[1] == '3' && p[2] == '2') {
                p += 3;
            } else {
                ++p;
                size = Size::PtrDiff;
            }
        }
        const char conversion = *p;
        if (conversion == 0) {
            out.append(start);
            break;
        }
        ++p;

        std::string directive = "%" + flags;
        if (width >= 0)
            directive += std::to_string(width);
        if (precision >= 0) {
            directive += '.';
            directive += std::to_string(precision);
        }

        switch (conversion) {
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            const bool isSigned = conversion == 'd' || conversion == 'i';
            switch (size) {
            case Size::Long:
                directive += "l";
                directive += conversion;
                if (isSigned)
                    appendFormatted(out, directive, va_arg(args, long));
                else
                    appendFormatted(out, directive, va_arg(args, unsigned long));
                break;
            case Size::LongLong:
            case Size::IntMax:
            case Size::SizeT:
            case Size::PtrDiff:
                directive += "ll";
                directive += conversion;
                if (isSigned)
                    appendFormatted(out, directive, va_arg(args, long long));
                else
                    appendFormatted(out, directive, va_arg(args, unsigned long long));
                break;
            default: {
                directive += conversion;
                if (isSigned) {
                    int value = va_arg(args, int);
                    if (size == Size::Short)
                        value = static_cast<short>(value);
                    else if (size == Size::Char)
                        value = static_cast<signed char>(value);
                    appendFormatted(out, directive, value);
                } else {
                    unsigned value = va_arg(args, unsigned);
                    if (size == Size::Short)
                        value = static_cast<unsigned short>(value);
                    else if (size == Size::Char)
                        value = static_cast<unsigned char>(value);
                    appendFormatted(out, directive, value);
                }
            }
            }
            break;
        }
        case 'c':
        case 'C': {
            const int value = va_arg(args, int);
            if (wide || conversion == 'C') {
                const char16_t unit = static_cast<char16_t>(value);
                appendFormatted(out, directive + "s",
                                toUtf8(std::u16string_view(&unit, 1)).c_str());
            } else {
                appendFormatted(out, directive + "c", value);
            }
            break;
        }
        case 's':
        case 'S':
            if (wide || conversion == 'S') {
                const std::string text = toUtf8(wideText(va_arg(args, const WCHAR*), precision));
                appendFormatted(out, "%" + flags + (width >= 0 ? std::to_string(width) : "") + "s",
                                text.c_str());
            } else {
                const char* text = va_arg(args, const char*);
                appendFormatted(out, directive + "s", text != nullptr ? text : "(null)");
            }
            break;
        case 'Z': {
            std::string text;
            if (wide) {
                const auto* string = va_arg(args, const UNICODE_STRING*);
                text = string != nullptr ? toUtf8(view(string)) : "(null)";
            } else {
                const auto* string = va_arg(args, const ANSI_STRING*);
                text = string == nullptr           ? "(null)"
                       : string->Buffer == nullptr ? ""
                                                   : std::string(string->Buffer, string->Length);
            }
            appendFormatted(out, directive + "s", text.c_str());
            break;
        }
        case 'p':
            appendFormatted(out, directive + "p", va_arg(args, void*));
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if (size == Size::LongDouble)
                appendFormatted(out, directive + "L" + conversion, va_arg(args, long double));
            else
                appendFormatted(out, directive + conversion, va_arg(args, double));
            break;
        case 'n':
            // Never written through: the argument is only consumed.
            static_cast<void>(va_arg(args, void*));
            break;
        default:
            out.append(start, p);
            break;
        }
    }
    if (out.size() > maxDebugLine)
        out.resize(maxDebugLine);
    return out;
}

} // namespace

void appendDebugLine(std::string line) {
    Sink& s = sink();
    std::lock_guard guard(s.lock);
    if (s.toStderr) {
        std::string text = line + "\n";
        ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
        static_cast<void>(ignored);
    }
    s.lines.push_back(std::move(line));
    while (s.lines.size() > maxDebugLines)
        s.lines.pop_front();
}

std::vector<std::string> debugLines() {
    Sink& s = sink();
    std::lock_guard guard(s.lock);
    return {s.lines.begin(), s.lines.end()};
}

void clearDebugLines() {
    Sink& s = sink();
    std::lock_guard guard(s.lock);
    s.lines.clear();
}

void bugCheck(const char* reason) {
    const std::string text = std::string("*** kernel bug check: ") + reason + "\n";
    ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
    static_cast<void>(ignored);
    std::abort();
}

} // namespace Kernel

ULONG DbgPrint(const char* format, ...) {
    if (format == nullptr)
        return STATUS_SUCCESS;
    va_list args;
    va_start(args, format);
    std::string line = Kernel::format(format, args);
    va_end(args);
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    Kernel::appendDebugLine(std::move(line));
    return STATUS_SUCCESS;
}
