/*
 * Checks the arguments of encrypt-file and decrypt-file, runs one file job and turns its outcome
 * into an exit code. runFileTool fills a tFileJob in a fixed order: paths and thread count, an
 * optional key base, the source check, the destination check, then the password. Only after all of
 * these pass does it call encryptFile or decryptFile with a console progress. fileToolHelp and
 * commandName give the two directions their own wording from the same code.
 */
#include "FileToolCommand.h"

#include "ConsoleProgress.h"
#include "Options.h"
#include "PasswordOptions.h"
#include "SystemCheck.h"

#include "OutputFile.h"
#include "SecureText.h"

#include <cctype>
#include <filesystem>
#include <iostream>
#include <ostream>
#include <unistd.h>

namespace Cli {

namespace {

const char* commandName(eFileDirection direction) {
    return direction == eFileDirection::Encrypt ? "encrypt-file" : "decrypt-file";
}

// Needs exactly two hex digits per key base byte, in either case. Each pair is built digit by
// digit, so "a0" gives 10 * 16 + 0 = 160. Any other length or a non-hex character returns false,
// and base may then already be partly overwritten.
bool parseKeyBase(const std::string& text, PelkTools::tFileKeyBase& base) {
    if (text.size() != base.size() * 2)
        return false;
    for (size_t i = 0; i < base.size(); ++i) {
        unsigned value = 0;
        for (size_t j = 0; j < 2; ++j) {
            const int c = std::tolower(static_cast<unsigned char>(text[2 * i + j]));
            if (!std::isxdigit(c))
                return false;
            value = value * 16 + static_cast<unsigned>(std::isdigit(c) ? c - '0' : c - 'a' + 10);
        }
        base[i] = static_cast<uint8_t>(value);
    }
    return true;
}

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code code;
    // The error_code form returns false instead of throwing when either path is missing or cannot
    // be compared.
    return std::filesystem::equivalent(a, b, code);
}

} // namespace

std::string fileToolHelp(eFileDirection direction) {
    const bool encrypt = direction == eFileDirection::Encrypt;
    return std::string("Usage: quorlin ") + commandName(direction) + " SRC DST [OPTIONS]\n\n" +
           (encrypt ? "Compresses SRC in 1 MB chunks and encrypts them with Blowfish under a key\n"
                      "made from the password, into DST.\n"
                    : "Decrypts SRC, made by 'quorlin encrypt-file' or the Tools menu, into DST.\n"
                      "A wrong password or a damaged file stops at the first bad chunk.\n") +
           "\nThe format detects a wrong password, a damaged chunk and a file cut short. It\n"
           "does not authenticate the file as a whole: the chunk count is stored in the\n"
           "clear and chunks carry no numbers, so whole chunks reordered, repeated or\n"
           "dropped (with the count changed to match) are not detected.\n\n" +
           "DST appears only when complete: a failure, Ctrl-C or a hang-up leaves nothing\n"
           "behind, and DST may be SRC itself (with --force). A new DST is readable by you\n"
           "alone; a replaced one keeps its permissions. A character device or named pipe\n"
           "(such as /dev/null) is written directly, and '-' writes to standard output;\n"
           "other special files are refused. A symbolic link as DST is replaced itself,\n"
           "its target is left alone.\n\n"
           "  --force               replace DST if it exists\n"
           "  --threads N           chunks worked on at once (default: one per core)\n"
           "  --key-base HEX        the 56-byte key base as 112 hex digits, for files made\n"
           "                        with another key base setting\n" +
           PasswordHelp +
           (encrypt ? "The password is asked for twice on a terminal. An empty password uses\n"
                      "the built-in default password.\n"
                    : "An empty password uses the built-in default password.\n");
}

int runFileTool(eFileDirection direction, const std::vector<std::string>& args,
                CommandContext& context) {
    const char* name = commandName(direction);
    // The shared password options are joined by this command's own two, and exactly SRC and DST
    // must be given.
    std::set<std::string> values = passwordValueOptions();
    values.insert({"--threads", "--key-base"});
    const ParsedOptions options = parseOptions(args, values, {"--force", "--password-stdin"}, 2);
    if (!options.error.empty())
        return reportUsage(name, options.error, context);

    PelkTools::tFileJob job;
    job.source = options.positional[0];
    job.destination = options.positional[1];
    // The default comes from defaultWorkerCount; --threads overrides it with a value from 1 to 64.
    job.threads = PelkTools::defaultWorkerCount();
    if (options.values.count("--threads")) {
        long long threads = 0;
        if (!parseNumber(options.value("--threads"), 1, 64, threads))
            return reportUsage(name, "--threads needs a number from 1 to 64", context);
        job.threads = static_cast<int>(threads);
    }
    if (options.values.count("--key-base") &&
        !parseKeyBase(options.value("--key-base"), job.settings.fileKeyBase))
        return reportUsage(name, "--key-base needs 112 hex digits (56 bytes)", context);
    // The source is checked before the password prompt, so a wrong path fails without asking for a
    // password.
    if (!std::filesystem::is_regular_file(job.source)) {
        context.err << "quorlin " << name << ": '" << job.source << "' is not a readable file\n";
        return 1;
    }
    const PelkContainers::eDestinationKind kind = PelkContainers::destinationKind(job.destination);
    // A non-empty problem text means this destination kind is refused; the text completes the
    // sentence after the quoted path.
    if (const std::string problem = PelkContainers::destinationProblem(kind); !problem.empty()) {
        context.err << "quorlin " << name << ": '" << job.destination << "' " << problem << "\n";
        return 1;
    }
    // Replacing an existing destination needs --force. The message adds "and is SRC itself" when
    // both paths name the same file.
    if (PelkContainers::replacesSomething(kind) && !options.flags.count("--force")) {
        const bool same = sameFile(job.source, job.destination);
        return reportUsage(name,
                           "'" + job.destination + "' exists" + (same ? " and is SRC itself" : "") +
                               "; add --force to replace it",
                           context);
    }

    std::string error;
    PelkContainers::tSecretText password;
    {
        std::string typed;
        const bool confirm = direction == eFileDirection::Encrypt;
        // Encryption asks for the password twice, decryption once. typed is wiped on the failure
        // path, and on the success path once it has been copied into job.password.
        if (!readPassword(passwordSourceOf(options), "Password: ", confirm, typed, error)) {
            PelkContainers::wipeString(typed);
            context.err << "quorlin " << name << ": " << error << "\n";
            return 1;
        }
        job.password = typed;
        PelkContainers::wipeString(typed);
    }

    // Progress goes where it cannot mix with the output: standard error, and only when a
    // person watches it there.
    const bool terminal = ::isatty(STDERR_FILENO) != 0 && &context.err == &std::cerr;
    CInterruptCatcher interrupts;
    PelkTools::tFileOutcome outcome;
    {
        // The progress object is scoped to the job alone, so it is destroyed before any result
        // line goes to the same stream. Both of its switches follow whether a person watches
        // standard error.
        CConsoleProgress progress(context.err, terminal, terminal);
        outcome = direction == eFileDirection::Encrypt ? PelkTools::encryptFile(job, &progress)
                                                       : PelkTools::decryptFile(job, &progress);
    }
    // The password is wiped right after the job, whatever the outcome, before anything is
    // reported.
    PelkContainers::wipeString(job.password);
    // A cancelled job exits with 130, set apart from the 1 of other failures. For a Stream
    // destination some output may already have gone out, so the message says so instead of
    // "nothing was written".
    if (outcome.result == PelkTools::eFileResult::Cancelled) {
        context.err << "quorlin " << name
                    << (kind == PelkContainers::eDestinationKind::Stream
                            ? ": interrupted; the output stopped part way\n"
                            : ": interrupted; nothing was written\n");
        return 130;
    }
    if (!outcome.ok()) {
        // The line reads "quorlin NAME: message: detail"; the ": " is dropped when there is no
        // detail.
        context.err << "quorlin " << name << ": " << outcome.message()
                    << (outcome.detail.empty() ? "" : ": ") << outcome.detail << "\n";
        return 1;
    }
    return 0;
}

} // namespace Cli
