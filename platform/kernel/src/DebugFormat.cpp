/*
 * Turns a printf-style format into one debug line by walking it directive by directive. Flags,
 * width, precision and a size prefix are parsed into a Directive. The conversion letter then picks
 * a formatter, which takes its argument from the shared copy of the va_list and rebuilds a plain
 * directive for snprintf. Wide and counted strings are first turned into UTF-8 and printed with
 * %s. Output stops growing once it reaches maxDebugLine and is cut to that length at the end.
 */
#include "DebugFormat.h"

#include "kernel/Debug.h"
#include "kernel/Strings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Kernel {
namespace {

// The arguments as one object, so each formatter takes its values from the same list.
struct Arguments {
    // Wrapped so every formatter takes the list by reference and each va_arg advances the one
    // list; a va_list passed by value need not advance the caller's copy.
    va_list list;
};

enum class Size { Default, Char, Short, Long, LongLong, IntMax, SizeT, PtrDiff, LongDouble };

// One %-directive as read from the format.
struct Directive {
    std::string flags;
    // -1 means no width or precision was given; printfPrefix then leaves it out.
    int width = -1;
    int precision = -1;
    Size size = Size::Default;
    // Set by both l and w, so %ls and %lc are wide, while %ld still reads a long through its size.
    bool wide = false; // l, w: wide characters and strings
    char conversion = 0;

    // "%" with flags, width and precision, for the C library to finish.
    std::string printfPrefix(bool withPrecision = true) const {
        std::string text = "%" + flags;
        if (width >= 0)
            text += std::to_string(width);
        if (withPrecision && precision >= 0) {
            text += '.';
            text += std::to_string(precision);
        }
        return text;
    }
};

template <typename T>
void appendFormatted(std::string& out, const std::string& directive, T value) {
    char small[256];
    // A 256-byte stack buffer serves most output. A longer result, say n = 300, is formatted again
    // into a 301-byte string. A negative n (an encoding error) appends nothing.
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

int readNumber(const char*& p) {
    int value = 0;
    while (*p >= '0' && *p <= '9')
        value = std::min(value * 10 + (*p++ - '0'), 100000);
    return value;
}

void readWidthAndPrecision(const char*& p, Arguments& args, Directive& d) {
    while (*p != 0 && std::strchr("-+ #0", *p) != nullptr)
        d.flags.push_back(*p++);
    if (*p == '*') {
        // A width from the argument list that is negative becomes the '-' flag plus its magnitude,
        // so -8 left-justifies in 8 columns.
        d.width = va_arg(args.list, int);
        ++p;
        if (d.width < 0) {
            d.flags.push_back('-');
            d.width = -d.width;
        }
    } else if (*p >= '0' && *p <= '9') {
        d.width = readNumber(p);
    }
    if (*p == '.') {
        ++p;
        if (*p == '*') {
            // A negative precision from '*' stays negative and so counts as absent, because
            // printfPrefix only writes precisions of 0 or more.
            d.precision = va_arg(args.list, int);
            ++p;
        } else {
            d.precision = readNumber(p);
        }
    }
    // Nothing is wider than the line may be.
    d.width = std::min(d.width, int(maxDebugLine));
    d.precision = std::min(d.precision, int(maxDebugLine));
}

void readSize(const char*& p, Directive& d) {
    struct Prefix {
        const char* text;
        Size size;
        bool wide;
    };
    // Longest first: "ll" before "l", "hh" before "h".
    static const Prefix prefixes[] = {
        {"hh", Size::Char, false},      {"h", Size::Short, false},
        {"ll", Size::LongLong, false},  {"l", Size::Long, true},
        {"w", Size::Default, true},     {"j", Size::IntMax, false},
        {"z", Size::SizeT, false},      {"t", Size::PtrDiff, false},
        {"L", Size::LongDouble, false}, {"I64", Size::LongLong, false},
        {"I32", Size::Default, false},  {"I", Size::PtrDiff, false},
    };
    for (const Prefix& prefix : prefixes) {
        const size_t length = std::strlen(prefix.text);
        if (std::strncmp(p, prefix.text, length) == 0) {
            p += length;
            d.size = prefix.size;
            d.wide = prefix.wide;
            return;
        }
    }
}

// d i u o x X
void formatInteger(std::string& out, const Directive& d, Arguments& args) {
    const bool isSigned = d.conversion == 'd' || d.conversion == 'i';
    std::string directive = d.printfPrefix();
    // Every 64-bit size (ll, j, z, t, I64, I) is read as long long, which on 64-bit Linux has the
    // same width as intmax_t, size_t and ptrdiff_t; %zu therefore takes an unsigned long long.
    switch (d.size) {
    case Size::Long:
        directive += std::string("l") + d.conversion;
        if (isSigned)
            appendFormatted(out, directive, va_arg(args.list, long));
        else
            appendFormatted(out, directive, va_arg(args.list, unsigned long));
        return;
    case Size::LongLong:
    case Size::IntMax:
    case Size::SizeT:
    case Size::PtrDiff:
        directive += std::string("ll") + d.conversion;
        if (isSigned)
            appendFormatted(out, directive, va_arg(args.list, long long));
        else
            appendFormatted(out, directive, va_arg(args.list, unsigned long long));
        return;
    default:
        break;
    }
    directive += d.conversion;
    if (isSigned) {
        int value = va_arg(args.list, int);
        // h and hh arguments arrive promoted to int and are narrowed here, so %hhd of 200 prints
        // -56 and %hhu of 300 prints 44.
        if (d.size == Size::Short)
            value = static_cast<short>(value);
        else if (d.size == Size::Char)
            value = static_cast<signed char>(value);
        appendFormatted(out, directive, value);
    } else {
        unsigned value = va_arg(args.list, unsigned);
        if (d.size == Size::Short)
            value = static_cast<unsigned short>(value);
        else if (d.size == Size::Char)
            value = static_cast<unsigned char>(value);
        appendFormatted(out, directive, value);
    }
}

// c C: a wide character goes out as UTF-8.
void formatCharacter(std::string& out, const Directive& d, Arguments& args) {
    const int value = va_arg(args.list, int);
    if (d.wide || d.conversion == 'C') {
        // Only the low 16 bits are kept, as one UTF-16 unit. It goes out as a UTF-8 string, so the
        // width counts bytes.
        const char16_t unit = static_cast<char16_t>(value);
        appendFormatted(out, d.printfPrefix() + "s", toUtf8(std::u16string_view(&unit, 1)).c_str());
    } else {
        appendFormatted(out, d.printfPrefix() + "c", value);
    }
}

// Copying stops at the precision, so a wide string needs no terminator within that many
// characters; a null pointer gives "(null)".
std::u16string wideText(const WCHAR* text, int precision) {
    if (text == nullptr)
        return u"(null)";
    std::u16string out;
    for (size_t i = 0; text[i] != 0 && (precision < 0 || i < size_t(precision)); ++i)
        out.push_back(text[i]);
    return out;
}

// s S: NUL-terminated text; the precision of wide text counts its characters, not bytes.
void formatText(std::string& out, const Directive& d, Arguments& args) {
    // Example: %.3ws of u"héllo" keeps "hél" (4 UTF-8 bytes); cutting the bytes to 3 instead would
    // print only "hé".
    if (d.wide || d.conversion == 'S') {
        const std::string text = toUtf8(wideText(va_arg(args.list, const WCHAR*), d.precision));
        appendFormatted(out, d.printfPrefix(false) + "s", text.c_str());
    } else {
        const char* text = va_arg(args.list, const char*);
        appendFormatted(out, d.printfPrefix() + "s", text != nullptr ? text : "(null)");
    }
}

// Z: a counted string, UNICODE_STRING with w, else ANSI_STRING.
void formatCountedString(std::string& out, const Directive& d, Arguments& args) {
    std::string text;
    if (d.wide) {
        const auto* string = va_arg(args.list, const UNICODE_STRING*);
        text = string != nullptr ? toUtf8(view(string)) : "(null)";
    } else {
        const auto* string = va_arg(args.list, const ANSI_STRING*);
        // An ANSI counted string is copied for Length bytes and needs no terminator; a null Buffer
        // prints as empty.
        text = string == nullptr           ? "(null)"
               : string->Buffer == nullptr ? ""
                                           : std::string(string->Buffer, string->Length);
    }
    appendFormatted(out, d.printfPrefix() + "s", text.c_str());
}

void formatPointer(std::string& out, const Directive& d, Arguments& args) {
    appendFormatted(out, d.printfPrefix() + "p", va_arg(args.list, void*));
}

// e E f F g G a A
void formatFloating(std::string& out, const Directive& d, Arguments& args) {
    // Only L changes how a floating argument is read; any other size prefix is ignored and a
    // double is taken.
    if (d.size == Size::LongDouble)
        appendFormatted(out, d.printfPrefix() + "L" + d.conversion, va_arg(args.list, long double));
    else
        appendFormatted(out, d.printfPrefix() + d.conversion, va_arg(args.list, double));
}

// n: never written through; the argument is only consumed.
void consumeCount(std::string&, const Directive&, Arguments& args) {
    // Consuming the pointer keeps later directives reading the right arguments.
    static_cast<void>(va_arg(args.list, void*));
}

using Formatter = void (*)(std::string&, const Directive&, Arguments&);

// Gives the first family that lists the letter, or null when none does. The letter is never 0
// here: the caller stops first, and strchr would otherwise match the terminator.
Formatter formatterFor(char conversion) {
    struct Family {
        const char* conversions;
        Formatter formatter;
    };
    static const Family families[] = {
        {"diuoxX", formatInteger},  {"cC", formatCharacter}, {"sS", formatText},
        {"Z", formatCountedString}, {"p", formatPointer},    {"eEfFgGaA", formatFloating},
        {"n", consumeCount},
    };
    for (const Family& family : families) {
        if (std::strchr(family.conversions, conversion) != nullptr)
            return family.formatter;
    }
    return nullptr;
}

} // namespace

std::string formatDebugText(const char* format, va_list list) {
    Arguments args;
    // The copy leaves the caller's list untouched; it is ended at the end of this function.
    va_copy(args.list, list);
    std::string out;
    const char* p = format;
    // A single formatter can push the output past the limit, which is why the result is cut again
    // after the loop.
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
        Directive directive;
        readWidthAndPrecision(p, args, directive);
        readSize(p, directive);
        directive.conversion = *p;
        if (directive.conversion == 0) {
            // A format that ends inside a directive is copied from its '%' as written, so "abc %5"
            // gives "abc %5".
            out.append(start);
            break;
        }
        ++p;
        if (Formatter formatter = formatterFor(directive.conversion))
            formatter(out, directive, args);
        else
            out.append(start, p); // unknown: shown as written
    }
    va_end(args.list);
    if (out.size() > maxDebugLine)
        out.resize(maxDebugLine);
    return out;
}

} // namespace Kernel
