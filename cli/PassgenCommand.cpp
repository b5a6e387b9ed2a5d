// quorlin passgen: random passwords from chosen character classes.
#include "CommandTable.h"
#include "Options.h"
#include "SystemCheck.h"

#include "PasswordGenerator.h"

#include <ostream>
#include <sstream>
#include <string.h>

namespace Cli {
namespace {

// The help and the --count error message also spell this limit out as 10000.
constexpr long long MaxCount = 10000;

// "upper,numbers" -> class flags; 0 with what set to the unknown name.
unsigned parseClasses(const std::string& text, std::string& unknown) {
    // Each item is matched against every class's cliName. Empty items, from ",," or a trailing
    // comma, are skipped. So ",," returns 0 with unknown left empty, which run reports as
    // "--classes names no class".
    unsigned classes = 0;
    std::stringstream list(text);
    for (std::string item; std::getline(list, item, ',');) {
        if (item.empty())
            continue;
        bool found = false;
        for (const PelkTools::tCharacterClass& c : PelkTools::characterClasses()) {
            if (item == c.cliName) {
                classes |= c.flag;
                found = true;
            }
        }
        // The first unknown name stops the scan and is handed back through unknown.
        if (!found) {
            unknown = item;
            return 0;
        }
    }
    return classes;
}

class PassgenCommand final : public Command {
public:
    const char* name() const override { return "passgen"; }
    const char* summary() const override { return "generate random passwords"; }
    std::string help() const override {
        // The help is built from characterClasses each time it is called, so its list of classes
        // matches what parseClasses accepts.
        std::string classes;
        for (const PelkTools::tCharacterClass& c : PelkTools::characterClasses())
            classes +=
                std::string("                        ") + c.cliName + "  " + c.characters + "\n";
        return "Usage: quorlin passgen [--length N] [--classes LIST] [--count N]\n\n"
               "Prints random passwords, one a line, drawn from the system's random source;\n"
               "every character of the chosen classes is equally likely.\n\n"
               "  --length N            characters per password, 1.." +
               std::to_string(PelkTools::MaxPasswordLength) + " (default " +
               std::to_string(PelkTools::DefaultPasswordLength) +
               ")\n"
               "  --classes LIST        comma-separated classes (default upper,lower,numbers):\n" +
               classes + "  --count N             how many passwords (default 1)\n";
    }

    int run(const std::vector<std::string>& args, CommandContext& context) override {
        const ParsedOptions options =
            parseOptions(args, {"--length", "--classes", "--count"}, {}, 0);
        if (!options.error.empty())
            return reportUsage(name(), options.error, context);
        // Defaults: DefaultPasswordLength characters and one password, and ClassesAtStart below
        // when --classes is absent.
        long long length = PelkTools::DefaultPasswordLength, count = 1;
        if (options.values.count("--length") &&
            !parseNumber(options.value("--length"), 1, PelkTools::MaxPasswordLength, length))
            return reportUsage(name(),
                               "--length needs a number from 1 to " +
                                   std::to_string(PelkTools::MaxPasswordLength),
                               context);
        if (options.values.count("--count") &&
            !parseNumber(options.value("--count"), 1, MaxCount, count))
            return reportUsage(name(), "--count needs a number from 1 to 10000", context);
        unsigned classes = PelkTools::ClassesAtStart;
        if (options.values.count("--classes")) {
            std::string unknown;
            classes = parseClasses(options.value("--classes"), unknown);
            if (classes == 0)
                return reportUsage(name(),
                                   unknown.empty() ? "--classes names no class"
                                                   : "unknown class '" + unknown + "'",
                                   context);
        }
        // Each password is written and then wiped with explicit_bzero. If a later generation
        // fails, the passwords already printed stay printed and the exit code is 1.
        for (long long i = 0; i < count; ++i) {
            std::string password, error;
            if (!PelkTools::generatePassword(classes, static_cast<int>(length), password, error)) {
                context.err << "quorlin passgen: " << error << "\n";
                return 1;
            }
            context.out << password << "\n";
            explicit_bzero(password.data(), password.size());
        }
        // One flush after the loop pushes all the passwords out before returning 0.
        context.out << std::flush;
        return 0;
    }
};

} // namespace

std::unique_ptr<Command> makePassgenCommand() {
    return std::make_unique<PassgenCommand>();
}

} // namespace Cli
