/*
 * Checks translated printf formats against their English originals by comparing the conversion
 * sequence each contains, so that a text from a language file can't make printf read arguments the
 * caller never passed; withArgument then formats one string argument with whichever format passed.
 */
#include "model/TranslatedFormat.h"

#include "PelkUtilities/Translate.h"

#include <cstdio>
#include <cstring>

namespace QuorlinCore {

// Keeps each conversion with its flags, width, precision and length, so "%-5.2f of %% %s" gives
// "%-5.2f%s".
std::string conversionsOf(const std::string& format) {
    std::string conversions;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        if (i + 1 < format.size() && format[i + 1] == '%') {
            ++i;
            continue;
        }
        // Flags, width, precision and length belong to the conversion.
        size_t end = i + 1;
        while (end < format.size() && std::strchr("-+ #0123456789.*hlLqjzt", format[end]))
            ++end;
        // The character after the flags is taken as the conversion letter; a trailing lone "%" is
        // kept as "%".
        conversions += format.substr(i, end - i + 1);
        i = end;
    }
    return conversions;
}

std::string translatedFormat(const char* english) {
    std::string translated = PelkUtilities::translate(english);
    // A translation turning "%d" into "%s", or adding or reordering conversions, is discarded in
    // favour of the English format.
    return conversionsOf(translated) == conversionsOf(english) ? translated : english;
}

std::string withArgument(const char* englishFormat, const std::string& argument) {
    const std::string format = translatedFormat(englishFormat);
    // The first call only measures the result; a negative size (formatting error) leaves an empty
    // string.
    const int size = std::snprintf(nullptr, 0, format.c_str(), argument.c_str());
    std::string text(static_cast<size_t>(size > 0 ? size : 0), '\0');
    // The buffer size counts the terminator, so all size characters fit.
    std::snprintf(text.data(), text.size() + 1, format.c_str(), argument.c_str());
    return text;
}

} // namespace QuorlinCore
