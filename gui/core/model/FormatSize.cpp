/*
 * Turns a byte count into text in binary units: whole bytes up to 1024, then KB, then MB above
 * 1048576, then GB above 1073741824, each with two decimals.
 */
#include "model/FormatSize.h"

#include <cstdio>

namespace QuorlinCore {

namespace {

std::string printed(const char* format, double value, const char* unit) {
    char text[64];
    std::snprintf(text, sizeof text, format, value, unit);
    return text;
}

std::string printedCount(long value, const char* unit) {
    char text[64];
    std::snprintf(text, sizeof text, "%ld %s", value, unit);
    return text;
}

} // namespace

std::string formatSize(int64_t bytes) {
    constexpr int64_t Kilo = 1024;
    constexpr int64_t Mega = Kilo * 1024;
    constexpr int64_t Giga = Mega * 1024;
    // A negative count is printed as its low 32 bits read as a signed number, so -5 reads "-5
    // bytes".
    if (bytes < 0)
        return printedCount(static_cast<int32_t>(bytes & 0xFFFFFFFF), "bytes");
    if (bytes > Giga || bytes > 0xFFFFFFFFll)
        return printed("%0.2f %s", static_cast<double>(bytes) / Giga, "GB");
    if (bytes > Mega)
        return printed("%0.2f %s", static_cast<double>(bytes) / Mega, "MB");
    // Each unit starts just above its bound: 1024 stays "1024 bytes", 1536 gives "1.50 KB", and
    // exactly 1048576 gives "1024.00 KB".
    if (bytes <= Kilo)
        return printedCount(static_cast<long>(bytes), "bytes");
    return printed("%0.2f %s", static_cast<double>(bytes) / Kilo, "KB");
}

} // namespace QuorlinCore
