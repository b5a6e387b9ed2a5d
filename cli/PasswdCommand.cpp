// quorlin passwd: gives a container's key slot a new password; the data stays as it is.
#include "CommandTable.h"
#include "PasswordInput.h"
#include "PasswordOptions.h"
#include "PropertiesSession.h"
#include "SystemCheck.h"

#include "KeyfilePassword.h"
#include "SecureText.h"

#include <filesystem>
#include <ostream>

namespace Cli {
namespace {

// Changes the password of the key slot that the current password opens. The command first opens
// the container with the current password, then reads the new one, checks it against the strength
// rule for the slot's cipher, combines it with any new keyfile, and saves the slot.
class PasswdCommand final : public Command {
public:
    const char* name() const override { return "passwd"; }
    const char* summary() const override { return "change the password of a container"; }
    std::string help() const override {
        return std::string("Usage: quorlin passwd FILE [OPTIONS]\n\n"
                           "Changes the password of the key slot that the current password\n"
                           "opens (the container or one of its subcontainers). A password that\n"
                           "already opens a slot of the file is refused.\n\n") +
               PropertiesHelp +
               "  --new-keyfile FILE    combine the new password with this keyfile\n"
               "  --new-password-file FILE  read the new password from the first line of FILE\n"
               "Without them, passwords are asked for on the terminal (not shown).\n";
    }

    int run(const std::vector<std::string>& args, CommandContext& context) override {
        std::set<std::string> values = propertiesValueOptions();
        // The two new-password options are added to the shared ones so that parseOptions accepts
        // them.
        values.insert({"--new-keyfile", "--new-password-file"});
        const ParsedOptions options = parseOptions(args, values, propertiesFlagOptions(), 1);
        if (!options.error.empty())
            return reportUsage(name(), options.error, context);
        const std::string newKeyfile = options.value("--new-keyfile");
        // The new keyfile is checked before anything is opened or asked, so a wrong path fails
        // before either password is typed.
        if (!newKeyfile.empty() && !std::filesystem::is_regular_file(newKeyfile))
            return reportUsage(name(), "the keyfile '" + newKeyfile + "' does not exist", context);
        if (!requireSystem(name(), context))
            return 1;
        PelkContainers::CContainerProperties properties;
        // The current password is checked first; if it is wrong, the command stops before asking
        // for a new one.
        if (!openProperties(name(), options.positional[0], options, properties, context))
            return 1;

        // Only the file is set and fromStdin stays false, so --password-stdin applies to the
        // current password; the new one comes from --new-password-file or the terminal.
        PasswordSource source;
        source.file = options.value("--new-password-file");
        std::string typed;
        std::string error;
        // confirm is true, so a new password typed on the terminal is asked for twice and both
        // entries must match.
        if (!readPassword(source, "New password: ", true, typed, error)) {
            context.err << "quorlin passwd: " << error << "\n";
            return 1;
        }
        // The rule depends on the opened slot's cipher; an empty password passes the check only
        // under the None cipher.
        const std::string weak = newPasswordProblem(
            typed, static_cast<int>(properties.slot().cipherId), weakPasswordsAllowed());
        if (!weak.empty()) {
            PelkContainers::wipeString(typed);
            context.err << "quorlin passwd: " << weak << "\n";
            return 1;
        }
        // The derived password is kept in tSecretText, and the plain typed text is wiped as soon
        // as the derivation is done.
        PelkContainers::tSecretText candidate(
            PelkContainers::deriveKeyfilePassword(typed, newKeyfile));
        PelkContainers::wipeString(typed);
        const auto accepted = properties.changePassword(candidate.str());
        // On any result other than Accepted, the message is printed and nothing is saved.
        if (accepted != PelkContainers::CContainerProperties::tPasswordResult::Accepted) {
            context.err << "quorlin passwd: "
                        << PelkContainers::CContainerProperties::message(accepted) << "\n";
            return 1;
        }
        return saveProperties(name(), properties, options, context);
    }
};

} // namespace

// Returns a new PasswdCommand for the command table.
std::unique_ptr<Command> makePasswdCommand() {
    return std::make_unique<PasswdCommand>();
}

} // namespace Cli
