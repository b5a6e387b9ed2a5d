/*
 * Carries out the steps shared by the commands that edit a container's key slot. openProperties
 * checks the file, refuses while a recode journal is pending, reads the current password with any
 * keyfile through readEffectivePassword, and opens the slot, wiping the password at once. After
 * the caller edits the properties, saveProperties saves them and turns the result into an exit
 * code. A cipher change goes through runWithProgress and CConsoleRecodeProgress, and confirm
 * supplies the answer to the warning question that save may ask.
 */
#include "PropertiesSession.h"

#include "ConsoleBuilder.h"
#include "PasswordOptions.h"
#include "SystemCheck.h"

#include "KeyfilePassword.h"
#include "SecureText.h"

#include <filesystem>
#include <iostream>
#include <ostream>
#include <unistd.h>

namespace Cli {

namespace {

// Adapts recode progress, given as bytes done out of total, to the builder's percentage bar.
class CConsoleRecodeProgress final : public PelkContainers::IRecodeObserver {
public:
    explicit CConsoleRecodeProgress(PelkUtilities::IBuilder& builder) : m_builder(builder) {}
    void progress(uint64_t done, uint64_t total) override {
        // A total of 0 counts as finished, which avoids a division by zero; done 3 of total 4
        // gives 3 * 100 / 4 = 75.
        m_builder.setProgress(total == 0 ? 100 : static_cast<int>(done * 100 / total));
    }

private:
    PelkUtilities::IBuilder& m_builder;
};

} // namespace

// This is a copy of the password value options with --keyfile added, so callers can extend it
// without changing the shared set.
std::set<std::string> propertiesValueOptions() {
    std::set<std::string> values = passwordValueOptions();
    values.insert("--keyfile");
    return values;
}

std::set<std::string> propertiesFlagOptions() {
    return {"--password-stdin", "--yes"};
}

bool readEffectivePassword(const char* command, const ParsedOptions& options, const char* prompt,
                           std::string& password, CommandContext& context) {
    const std::string keyfile = options.value("--keyfile");
    // An empty --keyfile means no keyfile; the typed password alone is then passed to
    // deriveKeyfilePassword with an empty path.
    if (!keyfile.empty() && !std::filesystem::is_regular_file(keyfile)) {
        context.err << "quorlin " << command << ": the keyfile '" << keyfile
                    << "' does not exist\n";
        return false;
    }
    std::string typed;
    std::string error;
    // confirm is false because an existing password is asked for only once.
    if (!readPassword(passwordSourceOf(options), prompt, false, typed, error)) {
        context.err << "quorlin " << command << ": " << error << "\n";
        return false;
    }
    password = PelkContainers::deriveKeyfilePassword(typed, keyfile);
    PelkContainers::wipeString(typed);
    return true;
}

bool openProperties(const char* command, const std::string& file, const ParsedOptions& options,
                    PelkContainers::CContainerProperties& properties, CommandContext& context) {
    using Open = PelkContainers::CContainerProperties::tOpenResult;
    if (!std::filesystem::is_regular_file(file)) {
        context.err << "quorlin " << command << ": '" << file << "' is not a container file\n";
        return false;
    }
    // The absolute path is used for both the journal check and open, so both refer to the same
    // file whatever the working directory.
    const std::string path = std::filesystem::absolute(file).string();
    // A pending cipher change is refused before any password is asked for.
    if (PelkContainers::CRecodeJournal::exists(path)) {
        context.err << "quorlin " << command << ": "
                    << PelkContainers::CContainerProperties::message(Open::ChangePending) << "\n";
        return false;
    }
    std::string password;
    if (!readEffectivePassword(command, options, "Password: ", password, context))
        return false;
    const Open opened = properties.open(path, password);
    PelkContainers::wipeString(password);
    if (opened != Open::Opened) {
        context.err << "quorlin " << command << ": "
                    << PelkContainers::CContainerProperties::message(opened) << "\n";
        return false;
    }
    return true;
}

bool confirm(const char* command, const std::string& question, const ParsedOptions& options,
             CommandContext& context) {
    if (options.flags.count("--yes"))
        return true;
    // Without a terminal on standard input the question cannot be answered, so the command refuses
    // and points to --yes instead of reading piped input.
    if (::isatty(STDIN_FILENO) == 0) {
        context.err << "quorlin " << command
                    << ": this asks a question first; add --yes to answer it in advance\n";
        return false;
    }
    context.out << question << " [y/N] " << std::flush;
    std::string answer;
    std::getline(std::cin, answer);
    // Only these four spellings count as yes; an empty line, "n" or anything else counts as no.
    if (answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes")
        return true;
    context.err << "quorlin " << command << ": nothing was changed\n";
    return false;
}

bool runWithProgress(CommandContext& context, const char* title,
                     const std::function<bool(PelkContainers::IRecodeObserver&)>& work) {
    // The bar is drawn as a terminal display only when context.out is the real std::cout and
    // standard output is a terminal.
    const bool terminal = ::isatty(STDOUT_FILENO) != 0 && &context.out == &std::cout;
    auto builder = CConsoleBuilder::create(context.out, terminal);
    // The builder calls this task with its own IBuilder, and the progress adapter reports to that
    // builder while work runs.
    builder->addTask(title, [&](PelkUtilities::IBuilder* running) {
        CConsoleRecodeProgress progress(*running);
        return work(progress);
    });
    return builder->run(nullptr, nullptr);
}

int saveProperties(const char* command, PelkContainers::CContainerProperties& properties,
                   const ParsedOptions& options, CommandContext& context) {
    using Save = PelkContainers::CContainerProperties::tSaveResult;
    using PelkContainers::CContainerProperties;
    // save receives ask and calls it only if it needs to put the cipher warning; for that reason
    // the question is asked inside save and not beforehand.
    const auto ask = [&] {
        return confirm(command, CContainerProperties::CipherWarning, options, context);
    };
    // The outcome is read from saved afterwards, so runWithProgress's return value is not needed.
    Save saved = Save::NothingChanged;
    if (properties.cipherChanged()) {
        runWithProgress(context, CContainerProperties::ProgressTitle,
                        [&](PelkContainers::IRecodeObserver& progress) {
                            saved = properties.save(ask, progress);
                            return saved == Save::Saved;
                        });
    } else {
        // A save without a cipher change has no recode to report, so progress calls are discarded.
        struct : PelkContainers::IRecodeObserver {
            void progress(uint64_t, uint64_t) override {}
        } silent;
        saved = properties.save(ask, silent);
    }
    switch (saved) {
    case Save::Saved:
        context.out << properties.message(saved) << "\n";
        return 0;
    case Save::NothingChanged:
        context.out << properties.message(saved) << "\n";
        return 0;
    case Save::Declined:
        // Declined prints nothing more because confirm has already explained why it declined.
        return 1;
    default:
        context.err << "quorlin " << command << ": " << properties.message(saved) << "\n";
        // The resume and rollback hint is printed only when the recode stopped and its result says
        // it can be resumed.
        if (saved == Save::RecodeFailed &&
            PelkContainers::recodeResumable(properties.recodeResult()))
            context.err << "Resume it with 'quorlin set-cipher " << properties.path()
                        << "' or undo it with 'quorlin set-cipher " << properties.path()
                        << " --rollback'.\n";
        return 1;
    }
}

} // namespace Cli
