// A small option parser for the commands: "--name value" options, "--flag" switches and
// positional arguments, with one clear message for a mistake.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace Cli {

struct ParsedOptions {
    std::map<std::string, std::string> values;
    std::set<std::string> flags;
    std::vector<std::string> positional;
    std::string error; // empty when the line was understood

    bool has(const std::string& name) const { return values.count(name) || flags.count(name); }
    std::string value(const std::string& name, const std::string& fallback = "") const {
        auto it = values.find(name);
        return it == values.end() ? fallback : it->second;
    }
};

constexpr size_t AnyPositional = static_cast<size_t>(-1);

// positionalCount: how many plain arguments there must be, or AnyPositional.
ParsedOptions parseOptions(const std::vector<std::string>& args,
                           const std::set<std::string>& valueOptions,
                           const std::set<std::string>& flagOptions, size_t positionalCount);

// "X", "x", "X:" -> 'X'; 0 for anything else.
char parseLetter(const std::string& text);
// A whole decimal number within [low, high].
bool parseNumber(const std::string& text, long long low, long long high, long long& value);

} // namespace Cli
