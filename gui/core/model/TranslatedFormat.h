// A translated printf format comes from a language file a person wrote: it is used only when
// it has the same conversions, in the same order, as the English one; else the English one is.
#pragma once

#include <string>

namespace QuorlinCore {

// The translation of `english` if its conversions match, else `english`.
std::string translatedFormat(const char* english);

// `englishFormat` translated, with its one %s filled by `argument`.
std::string withArgument(const char* englishFormat, const std::string& argument);

// The sequence of conversions of a format ("%d%s" for "a %d b %s c"), "%%" left out.
std::string conversionsOf(const std::string& format);

} // namespace QuorlinCore
