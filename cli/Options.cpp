/*
 * Splits a command's arguments into value options, flags and positionals, checking them against
 * the sets each command passes in. parseOptions stops at the first unknown or incomplete option
 * and leaves its message in error, so callers test error before reading anything else. parseLetter
 * and parseNumber check single option values.
 */
#include "Options.h"
#include "shared/DriveLetter.h"

#include <cctype>
#include <cstdlib>

namespace Cli {

ParsedOptions parseOptions(const std::vector<std::string>& args,
                           const std::set<std::string>& valueOptions,
                           const std::set<std::string>& flagOptions, size_t positionalCount) {
    ParsedOptions parsed;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Only "--" followed by a name is an option; "-" and "--" alone count as positionals.
        if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            std::string name = arg;
            std::string value;
            bool inlineValue = false;
            if (size_t eq = arg.find('='); eq != std::string::npos) {
                name = arg.substr(0, eq);
                value = arg.substr(eq + 1);
                inlineValue = true;
            }
            // A flag written with a value, such as "--force=x", is not taken as a flag; unless it
            // is also a value option it is reported as unknown.
            if (flagOptions.count(name) && !inlineValue) {
                parsed.flags.insert(name);
            } else if (valueOptions.count(name)) {
                if (!inlineValue) {
                    if (i + 1 >= args.size()) {
                        parsed.error = name + " needs a value";
                        return parsed;
                    }
                    value = args[++i];
                }
                // A repeated value option keeps its last value.
                parsed.values[name] = value;
            } else {
                parsed.error = "unknown option '" + arg + "'";
                return parsed;
            }
        } else {
            parsed.positional.push_back(arg);
        }
    }
    if (positionalCount != AnyPositional && parsed.positional.size() != positionalCount) {
        parsed.error = positionalCount == 0
                           ? "unexpected argument '" + parsed.positional.front() + "'"
                       : parsed.positional.size() < positionalCount ? "missing argument"
                                                                    : "too many arguments";
    }
    return parsed;
}

char parseLetter(const std::string& text) {
    if (text.empty() || text.size() > 2 || (text.size() == 2 && text[1] != ':'))
        return 0;
    return DriveLetter::upper(static_cast<unsigned char>(text[0]));
}

bool parseNumber(const std::string& text, long long low, long long high, long long& value) {
    // At most 18 digits keeps strtoll in range: eighteen nines is below the long long maximum of
    // about 9.2 × 10^18. No sign is accepted, so negatives fail here.
    if (text.empty() || text.size() > 18)
        return false;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    }
    value = std::strtoll(text.c_str(), nullptr, 10);
    return value >= low && value <= high;
}

} // namespace Cli
