// quorlin set-letter: the drive letter a container's disk takes when mounted without --letter.
#include "CommandTable.h"
#include "PropertiesSession.h"
#include "SystemCheck.h"

#include <ostream>

namespace Cli {
namespace {

// Sets the drive letter stored in the key slot. The LETTER argument is checked before the
// container is opened, and the slot is then saved through the shared properties steps.
class SetLetterCommand final : public Command {
public:
    const char* name() const override { return "set-letter"; }
    const char* summary() const override { return "change a container's default drive letter"; }
    std::string help() const override {
        return std::string("Usage: quorlin set-letter FILE LETTER [OPTIONS]\n\n"
                           "Sets the drive letter (A..Z) that the container's disk takes when\n"
                           "it is mounted without --letter; 'auto' takes the first free one.\n"
                           "Only the key slot changes; the data stays as it is.\n\n") +
               PropertiesHelp;
    }

    int run(const std::vector<std::string>& args, CommandContext& context) override {
        const ParsedOptions options =
            parseOptions(args, propertiesValueOptions(), propertiesFlagOptions(), 2);
        if (!options.error.empty())
            return reportUsage(name(), options.error, context);
        const std::string& text = options.positional[1];
        char letter = 0;
        // "auto" and "0" both leave letter at 0, and that 0 is what selectLetter receives for the
        // first-free choice. Any other text must give parseLetter a nonzero result, or it is
        // rejected as a usage error.
        if (text != "auto" && text != "0" && (letter = parseLetter(text)) == 0)
            return reportUsage(name(), "LETTER must be A..Z or 'auto'", context);
        // Because the letter is checked first, a bad LETTER fails before the system check and
        // before any password is asked for.
        if (!requireSystem(name(), context))
            return 1;
        PelkContainers::CContainerProperties properties;
        if (!openProperties(name(), options.positional[0], options, properties, context))
            return 1;
        // The letter is only selected on the opened properties here; it is written to the
        // container by saveProperties.
        properties.selectLetter(letter);
        return saveProperties(name(), properties, options, context);
    }
};

} // namespace

// Returns a new SetLetterCommand for the command table.
std::unique_ptr<Command> makeSetLetterCommand() {
    return std::make_unique<SetLetterCommand>();
}

} // namespace Cli
