// quorlin set-cipher: re-encrypts a container's data area with another cipher, in place, with
// a journal beside the container so that a crash, a kill or a full disk loses nothing: run it
// again to finish a change that stopped, or with --rollback to undo it.
#include "CommandTable.h"
#include "PropertiesSession.h"
#include "SystemCheck.h"

#include "CipherChange.h"
#include "RecodeJournal.h"
#include "SecureText.h"
#include "shared/CipherIds.h"

#include <filesystem>
#include <ostream>

namespace Cli {
namespace {

// Copies the cipher name into a std::string so that it can be streamed and concatenated.
std::string cipherName(uint32_t id) {
    return std::string(CipherIds::nameOf(id));
}

// Handles three cases with one command. With --abandon it gives up a change that cannot be
// finished or rolled back. When a journal is present it finishes the change or rolls it back.
// Otherwise it opens the slot, selects the new cipher and saves, which re-encrypts the data.
class SetCipherCommand final : public Command {
public:
    const char* name() const override { return "set-cipher"; }
    const char* summary() const override { return "re-encrypt a container with another cipher"; }
    std::string help() const override {
        return std::string(
                   "Usage: quorlin set-cipher FILE CIPHER [OPTIONS]\n"
                   "       quorlin set-cipher FILE [--rollback] [OPTIONS]\n\n"
                   "Re-encrypts the data of the key slot that the password opens with CIPHER\n"
                   "(a name such as AES, Twofish, None, or its id 0..8), in place. Make a copy\n"
                   "of the container first: the question before the change says so.\n\n"
                   "The change keeps a journal beside the container (FILE.recode). If it\n"
                   "stops (a crash, a kill, a full disk), the container cannot be mounted\n"
                   "until the change is finished: run 'quorlin set-cipher FILE' again with\n"
                   "the password the change was started with, or add --rollback to go back\n"
                   "to the old cipher.\n\n"
                   "A change cannot start while the container is mounted or another change\n"
                   "of it runs, and the container cannot be mounted while it runs.\n\n"
                   "If the journal is damaged or older than the container's data, neither is\n"
                   "possible: put back the journal the change wrote last, or give the change\n"
                   "up with --abandon and the password the container had before the change.\n"
                   "The container then opens with its old cipher again; data the change had\n"
                   "already re-encrypted is lost (restore those files from a backup). The\n"
                   "journal is kept as FILE.recode.abandoned.\n\n"
                   "  --yes                 answer the question before the change with yes\n"
                   "  --rollback            undo a change that stopped\n"
                   "  --abandon             give up a change that can be neither finished nor\n"
                   "                        rolled back (checks that the data area still\n"
                   "                        starts with a file system in the old cipher)\n") +
               PropertiesHelp;
    }

    int run(const std::vector<std::string>& args, CommandContext& context) override {
        std::set<std::string> flags = propertiesFlagOptions();
        flags.insert("--rollback");
        flags.insert("--abandon");
        // AnyPositional is passed because the command accepts one or two positional arguments; the
        // count is checked right after.
        const ParsedOptions options =
            parseOptions(args, propertiesValueOptions(), flags, AnyPositional);
        if (!options.error.empty())
            return reportUsage(name(), options.error, context);
        if (options.positional.empty() || options.positional.size() > 2)
            return reportUsage(name(), "give the container FILE and the CIPHER", context);
        int cipher = -1;
        // cipher stays at -1 when only FILE is given. For example, "set-cipher f.img" leaves it at
        // -1, while "set-cipher f.img AES" stores whatever parseCipher returns, provided it is not
        // negative.
        if (options.positional.size() == 2 && (cipher = parseCipher(options.positional[1])) < 0)
            return reportUsage(name(), "unknown cipher '" + options.positional[1] + "'", context);
        const std::string& file = options.positional[0];
        if (!std::filesystem::is_regular_file(file)) {
            context.err << "quorlin set-cipher: '" << file << "' is not a container file\n";
            return 1;
        }
        if (!requireSystem(name(), context))
            return 1;
        // The absolute path is used for every journal lookup and for resume and abandon, so the
        // journal beside the file is found whatever the working directory.
        const std::string path = std::filesystem::absolute(file).string();
        const bool rollback = options.flags.count("--rollback") != 0;
        // --abandon is handled before any journal check, because it must still work when the
        // journal is damaged or stale.
        if (options.flags.count("--abandon") != 0) {
            if (rollback || cipher >= 0)
                return reportUsage(name(), "--abandon takes neither CIPHER nor --rollback",
                                   context);
            return abandon(path, options, context);
        }
        // This check comes before the check for a journal beside the file, so a container
        // separated from its journal is not treated as having no pending change.
        if (PelkContainers::journalLeftBehind(path)) {
            context.err << "quorlin set-cipher: an algorithm change of '" << file
                        << "' did not finish, and its journal is not beside it (was the "
                           "container renamed? move FILE.recode along with it); or give the "
                           "change up with --abandon\n";
            return 1;
        }
        // When a journal is present, CIPHER is optional; the journal's own from and to ciphers
        // decide the work.
        if (PelkContainers::CRecodeJournal::exists(path))
            return resume(path, cipher, rollback, options, context);
        // --rollback without a journal has nothing to undo and is refused.
        if (rollback) {
            context.err << "quorlin set-cipher: no algorithm change of '" << file
                        << "' is pending\n";
            return 1;
        }
        // A new change, as opposed to a resumed one, needs a target cipher.
        if (cipher < 0)
            return reportUsage(name(), "give the CIPHER to change to", context);

        PelkContainers::CContainerProperties properties;
        if (!openProperties(name(), file, options, properties, context))
            return 1;
        properties.selectCipher(static_cast<uint32_t>(cipher));
        // If the selected cipher equals the current one, the command reports success and skips
        // saving, so there is no question and no recode.
        if (!properties.cipherChanged()) {
            context.out << "The container already uses " << cipherName(cipher)
                        << "; nothing to do.\n";
            return 0;
        }
        context.out << "From " << cipherName(properties.slot().cipherId) << " to "
                    << cipherName(cipher) << "\n";
        // cipherChanged is true here, so saveProperties takes the progress-bar path, and save may
        // ask the cipher warning question.
        return saveProperties(name(), properties, options, context);
    }

private:
    // Only the Abandoned result counts as success. The password is the one the container had
    // before the change, because abandoning returns the container to its old cipher.
    int abandon(const std::string& path, const ParsedOptions& options, CommandContext& context) {
        std::string password;
        if (!readEffectivePassword(name(), options,
                                   "Password the container had before the change: ", password,
                                   context))
            return 1;
        PelkContainers::tSecretText secret(std::move(password));
        const PelkContainers::tRecodeResult result =
            PelkContainers::abandonCipherChange(path, secret.str());
        if (result == PelkContainers::tRecodeResult::Abandoned) {
            context.out << PelkContainers::recodeMessage(result) << "\n";
            return 0;
        }
        context.err << "quorlin set-cipher: " << PelkContainers::recodeMessage(result) << "\n";
        return 1;
    }

    // The journal is read before the password is asked for, so a damaged journal is reported
    // without a prompt, and the from and to ciphers can be shown in the message.
    int resume(const std::string& path, int cipher, bool rollback, const ParsedOptions& options,
               CommandContext& context) {
        uint32_t from = 0;
        uint32_t to = 0;
        if (!PelkContainers::pendingCipherChange(path, from, to)) {
            context.err << "quorlin set-cipher: "
                        << PelkContainers::recodeMessage(
                               PelkContainers::tRecodeResult::JournalDamaged)
                        << "\n";
            return 1;
        }
        // When finishing, a CIPHER that is given must match the journal's target. For example,
        // with a journal for AES to Twofish, "Twofish" continues the change and "None" is refused.
        // When rolling back, CIPHER is ignored.
        if (!rollback && cipher >= 0 && static_cast<uint32_t>(cipher) != to) {
            context.err << "quorlin set-cipher: a change from " << cipherName(from) << " to "
                        << cipherName(to)
                        << " did not finish; finish it first (without CIPHER) or add "
                           "--rollback\n";
            return 1;
        }
        context.out << (rollback ? "Rolling back" : "Finishing") << " the change from "
                    << cipherName(from) << " to " << cipherName(to) << "\n";
        std::string password;
        if (!readEffectivePassword(name(), options,
                                   "Password the change was started with: ", password, context))
            return 1;
        PelkContainers::tSecretText secret(std::move(password));
        // The lambda overwrites result, and runWithProgress's return value is not used; the
        // starting value Done is never read on its own.
        PelkContainers::tRecodeResult result = PelkContainers::tRecodeResult::Done;
        runWithProgress(context, PelkContainers::CContainerProperties::ProgressTitle,
                        [&](PelkContainers::IRecodeObserver& progress) {
                            result = PelkContainers::resumeCipherChange(path, secret.str(),
                                                                        rollback, progress);
                            return result == PelkContainers::tRecodeResult::Done ||
                                   result == PelkContainers::tRecodeResult::RolledBack;
                        });
        // Both finishing and rolling back count as success, since which one happened depends on
        // --rollback.
        if (result == PelkContainers::tRecodeResult::Done ||
            result == PelkContainers::tRecodeResult::RolledBack) {
            context.out << PelkContainers::recodeMessage(result) << "\n";
            return 0;
        }
        context.err << "quorlin set-cipher: " << PelkContainers::recodeMessage(result) << "\n";
        return 1;
    }
};

} // namespace

// Returns a new SetCipherCommand for the command table.
std::unique_ptr<Command> makeSetCipherCommand() {
    return std::make_unique<SetCipherCommand>();
}

} // namespace Cli
