// quorlin restore-header: writes a saved header back over a container's header.
#include "CommandTable.h"
#include "PropertiesSession.h"
#include "SystemCheck.h"

#include "HeaderBackup.h"
#include "SecureText.h"

#include <filesystem>
#include <ostream>

namespace Cli {
namespace {

// Writes a header file back over a container after checks that can be overridden. The path checks
// and the question come first, then the password, then a restore attempt without force; --force
// permits a second attempt only when the failure is one that can be overridden.
class RestoreHeaderCommand final : public Command {
public:
    const char* name() const override { return "restore-header"; }
    const char* summary() const override { return "restore a container's header from a file"; }
    std::string help() const override {
        return std::string(
                   "Usage: quorlin restore-header FILE HDR [OPTIONS]\n\n"
                   "Writes the header saved in HDR over the container's header: the passwords\n"
                   "valid when it was saved open the container again. The password asked for\n"
                   "must open the container's own key slot in the saved header, the header\n"
                   "must fit this container, and its key must open the start of the\n"
                   "container's data as a file system (FAT, FAT32, NTFS or ext4); --force\n"
                   "writes it anyway (for a header of another container, or a container\n"
                   "never formatted).\n\n"
                   "  --yes                 answer the question before the restore with yes\n"
                   "  --force               write a header that fails those checks\n") +
               PropertiesHelp;
    }

    int run(const std::vector<std::string>& args, CommandContext& context) override {
        std::set<std::string> flags = propertiesFlagOptions();
        // --force is the only flag this command adds to the shared ones.
        flags.insert("--force");
        const ParsedOptions options = parseOptions(args, propertiesValueOptions(), flags, 2);
        if (!options.error.empty())
            return reportUsage(name(), options.error, context);
        // The container path is made absolute, while the header path is used exactly as it was
        // given.
        const std::string container = std::filesystem::absolute(options.positional[0]).string();
        const std::string& header = options.positional[1];
        using PelkContainers::tHeaderFileResult;
        // The checks that need no password come before the question.
        tHeaderFileResult result = PelkContainers::checkContainerPath(container, true);
        // The header path is checked only if the container path passed, so the first failure found
        // is the one reported.
        if (result == tHeaderFileResult::Done)
            result = PelkContainers::checkHeaderPath(header, true);
        if (result != tHeaderFileResult::Done)
            return fail(result, context);
        // The question comes before the password, so a declined restore never asks for the
        // password.
        if (!confirm(name(), PelkContainers::RestoreWarning, options, context))
            return 1;
        std::string password;
        if (!readEffectivePassword(name(), options,
                                   "Password (as the saved header knows it): ", password, context))
            return 1;
        // Once moved into tSecretText, the password is held there for both restore attempts.
        PelkContainers::tSecretText secret(std::move(password));
        // The first attempt runs with force set to false, so failures that can be overridden are
        // reported before anything is written.
        result = PelkContainers::restoreHeader(header, container, secret.str(), false);
        // Without --force, an overridable failure ends the command; with it, the restore is run
        // again and that second result replaces the first.
        if (PelkContainers::overridable(result)) {
            if (!options.flags.count("--force")) {
                context.err << "quorlin restore-header: "
                            << PelkContainers::headerFileMessage(result)
                            << " Nothing was written; add --force to write it anyway.\n";
                return 1;
            }
            result = PelkContainers::restoreHeader(header, container, secret.str(), true);
        }
        // This catches failures that cannot be overridden, as well as any failure of the forced
        // attempt.
        if (result != tHeaderFileResult::Done)
            return fail(result, context);
        context.out << PelkContainers::headerFileMessage(result) << "\n";
        return 0;
    }

private:
    // Prints the message for a result and returns 1, the exit code of every failure in this
    // command.
    static int fail(PelkContainers::tHeaderFileResult result, CommandContext& context) {
        context.err << "quorlin restore-header: " << PelkContainers::headerFileMessage(result)
                    << "\n";
        return 1;
    }
};

} // namespace

// Returns a new RestoreHeaderCommand for the command table.
std::unique_ptr<Command> makeRestoreHeaderCommand() {
    return std::make_unique<RestoreHeaderCommand>();
}

} // namespace Cli
