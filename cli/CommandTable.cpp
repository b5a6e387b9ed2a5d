/*
 * Builds the list of commands and dispatches a command line to the matching one. runCommandLine
 * creates a fresh list on each call and handles top-level help. For a known command, a --help
 * anywhere in its arguments prints that command's help instead of running it. Otherwise the
 * command runs through runGuarded, which turns filesystem, memory and other standard exceptions
 * into one error line and exit code 1. An empty or unknown command line exits with 2.
 */
#include "CommandTable.h"

#include <exception>
#include <filesystem>
#include <new>
#include <ostream>

namespace Cli {

// The order of pushes here is the order of the usage listing.
std::vector<std::unique_ptr<Command>> allCommands() {
    std::vector<std::unique_ptr<Command>> commands;
    commands.push_back(makeCreateCommand());
    commands.push_back(makeMountCommand());
    commands.push_back(makeUnmountCommand());
    commands.push_back(makeUnmountAllCommand());
    commands.push_back(makeListCommand());
    commands.push_back(makeInfoCommand());
    commands.push_back(makePasswdCommand());
    commands.push_back(makeSetCipherCommand());
    commands.push_back(makeSetLetterCommand());
    commands.push_back(makeBackupHeaderCommand());
    commands.push_back(makeRestoreHeaderCommand());
    commands.push_back(makeBenchCommand());
    commands.push_back(makeEncryptFileCommand());
    commands.push_back(makeDecryptFileCommand());
    commands.push_back(makeTextEncryptCommand());
    commands.push_back(makeTextDecryptCommand());
    commands.push_back(makePassgenCommand());
    commands.push_back(makeWipeCommand());
    return commands;
}

namespace {

void printUsage(std::ostream& out, const std::vector<std::unique_ptr<Command>>& commands) {
    out << "Usage: quorlin COMMAND [OPTIONS]\n\nCommands:\n";
    for (const auto& c : commands) {
        std::string name = c->name();
        // Pads or cuts the name to exactly 16 characters so that the summaries line up.
        name.resize(16, ' ');
        out << "  " << name << c->summary() << "\n";
    }
    out << "\nRun 'quorlin COMMAND --help' for a command's options.\n";
}

// A file the account cannot reach, or memory that runs out, ends the command with one line.
int runGuarded(Command& command, const std::vector<std::string>& args, CommandContext& context) {
    try {
        return command.run(args, context);
    } catch (const std::filesystem::filesystem_error& e) {
        // Only filesystem_error carries a path. When present, the path is quoted before the system
        // message, giving a line such as "quorlin create: 'a.img': " followed by that message.
        std::string path = e.path1().empty() ? std::string() : "'" + e.path1().string() + "': ";
        context.err << "quorlin " << command.name() << ": " << path << e.code().message() << "\n";
    } catch (const std::bad_alloc&) {
        context.err << "quorlin " << command.name() << ": not enough memory\n";
    } catch (const std::exception& e) {
        context.err << "quorlin " << command.name() << ": " << e.what() << "\n";
    }
    return 1;
}

} // namespace

int runCommandLine(const std::vector<std::string>& args, CommandContext& context) {
    auto commands = allCommands();
    // With no arguments, usage goes to the error stream and the exit code is 2. An explicit help
    // request prints to out and exits with 0.
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        printUsage(args.empty() ? context.err : context.out, commands);
        return args.empty() ? 2 : 0;
    }
    for (auto& c : commands) {
        if (args[0] != c->name())
            continue;
        std::vector<std::string> rest(args.begin() + 1, args.end());
        // A --help or -h anywhere after the command name wins, even where it stands as the value
        // of another option.
        for (const auto& a : rest) {
            if (a == "--help" || a == "-h") {
                context.out << c->help();
                return 0;
            }
        }
        return runGuarded(*c, rest, context);
    }
    context.err << "quorlin: unknown command '" << args[0]
                << "'; run 'quorlin --help' for the list\n";
    return 2;
}

} // namespace Cli
