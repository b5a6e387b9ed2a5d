// quorlin's command line: the option parser with the option sets of the real commands, the
// letter and number parsers, and whole command lines of the commands that only print or ask
// the (absent) system, so no input can make the harness change a file.
#include "CommandTable.h"
#include "Options.h"
#include "PasswordOptions.h"
#include "PropertiesSession.h"

#include "support/FuzzInput.h"
#include "support/Scratch.h"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct OptionSet {
    std::set<std::string> values;
    std::set<std::string> flags;
    size_t positional;
};

const std::vector<OptionSet>& optionSets() {
    static const std::vector<OptionSet> sets = [] {
        std::set<std::string> withPassword = Cli::passwordValueOptions();
        std::set<std::string> create = withPassword;
        create.insert({"--size", "--cipher", "--fs", "--label", "--letter", "--keyfile", "--key-hex"});
        return std::vector<OptionSet>{
            {{}, {"--yes"}, 2},
            {create, {"--no-fill", "--ram", "--sub", "--password-stdin"}, Cli::AnyPositional},
            {withPassword, {"--force", "--password-stdin"}, 2},
            {{}, {}, 1},
            {{}, {}, 0},
            {withPassword, {"--read-only", "--password-stdin"}, 1},
            {{"--length", "--classes", "--count"}, {}, 0},
            {Cli::propertiesValueOptions(), Cli::propertiesFlagOptions(), 1},
            {Cli::propertiesValueOptions(), Cli::propertiesFlagOptions(), 2},
            {Cli::propertiesValueOptions(), Cli::propertiesFlagOptions(), Cli::AnyPositional},
            {{}, {"--force"}, 0},
            {{}, {"--yes"}, Cli::AnyPositional},
        };
    }();
    return sets;
}

// Commands that print, or stop at the missing system: none of them writes a file.
constexpr const char* SafeCommands[] = {"help", "passgen", "info", "list", "unmount",
                                        "unmount-all", "--help", "no-such-command"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::scratchDir(); // no system: the commands find none
    Fuzz::Input in(data, size);
    const uint8_t choice = in.byte();
    const std::vector<std::string> args = in.restSplitAtNul();

    const OptionSet& set = optionSets()[choice % optionSets().size()];
    const Cli::ParsedOptions parsed = Cli::parseOptions(args, set.values, set.flags, set.positional);
    if (parsed.error.empty()) {
        if (set.positional != Cli::AnyPositional && parsed.positional.size() != set.positional)
            std::abort();
        for (const auto& [name, value] : parsed.values)
            if (!set.values.count(name))
                std::abort();
        for (const std::string& flag : parsed.flags)
            if (!set.flags.count(flag))
                std::abort();
    }
    for (const std::string& arg : args) {
        const char letter = Cli::parseLetter(arg);
        if (letter != 0 && (letter < 'A' || letter > 'Z'))
            std::abort();
        long long value = 0;
        if (Cli::parseNumber(arg, -5, 1000000, value) && (value < -5 || value > 1000000))
            std::abort();
    }

    std::vector<std::string> line{SafeCommands[(choice >> 4) % std::size(SafeCommands)]};
    line.insert(line.end(), args.begin(), args.end());
    std::ostringstream out, err;
    Cli::CommandContext context{out, err};
    (void)Cli::runCommandLine(line, context);
    return 0;
}
