// quorlin create: a new file container, RAM disk or subcontainer, through the same creation
// tasks as the program's wizard, with a console runner.
#include "CommandTable.h"
#include "ConsoleBuilder.h"
#include "PasswordOptions.h"
#include "SystemCheck.h"

#include "CipherChange.h"
#include "ContainerCreation.h"
#include "ContainerKey.h"
#include "RecodeJournal.h"
#include "SecureText.h"
#include "drivecontrol/Corvend.h"
#include "shared/CipherIds.h"

#include "PelkUtilities/MessageBox.h"

#include <cctype>
#include <filesystem>
#include <iostream>
#include <ostream>
#include <strings.h>
#include <unistd.h>

namespace Cli {
namespace {

// The upper bound for --size is 1024 * 1024 = 1048576 MB.
constexpr long long MaxSizeMb = 1024LL * 1024; // 1 TB

// Accepts exactly two hex digits per key byte, in either case; for a 56-byte key that means 112
// digits, and '0A' gives 10. A wrong length returns false at once. A bad character returns false
// after the earlier bytes of key were already overwritten.
bool parseKeyHex(const std::string& text, PelkContainers::tContainerKey& key) {
    if (text.size() != key.size() * 2)
        return false;
    for (size_t i = 0; i < key.size(); ++i) {
        unsigned value = 0;
        for (size_t j = 0; j < 2; ++j) {
            const char c =
                static_cast<char>(std::tolower(static_cast<unsigned char>(text[2 * i + j])));
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                return false;
            value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                                           ? c - '0'
                                                           : c - 'a' + 10);
        }
        key[i] = static_cast<uint8_t>(value);
    }
    return true;
}

// Matches case-insensitively but returns the spelling from the list, so 'ntfs' yields "NTFS".
// Unknown names give nullptr.
const char* fileSystemOf(const std::string& text) {
    for (const char* known : {"FAT", "FAT32", "NTFS", "EXT4"}) {
        if (strcasecmp(text.c_str(), known) == 0)
            return known;
    }
    return nullptr;
}

// The creation's messages become single lines of this command.
class MessageLines final {
public:
    // Installs a message-box responder for this object's lifetime and restores the previous one in
    // the destructor. Each message becomes one line on err. Questions whose low four flag bits
    // equal MbYesNo are answered No; everything else gets OK, so nothing waits for input.
    explicit MessageLines(std::ostream& err)
        : m_previous(PelkUtilities::setMessageBoxResponder(
              [this, &err](PelkUtilities::HWND, const std::string& text, const std::string&,
                           unsigned flags) {
                  // Counts the messages so that run knows whether a failure has already been
                  // explained.
                  ++m_shown;
                  std::string line = text;
                  // Each CRLF pair becomes ': ', so "Cannot write\r\nDisk full" becomes "Cannot
                  // write: Disk full".
                  for (size_t at; (at = line.find("\r\n")) != std::string::npos;)
                      line.replace(at, 2, ": ");
                  err << "quorlin create: " << line << "\n";
                  return (flags & 0xF) == PelkUtilities::MbYesNo ? PelkUtilities::IdNo
                                                                 : PelkUtilities::IdOk;
              })) {}
    ~MessageLines() { PelkUtilities::setMessageBoxResponder(std::move(m_previous)); }
    // Copying is deleted because the installed responder captures this object's address.
    MessageLines(const MessageLines&) = delete;
    MessageLines& operator=(const MessageLines&) = delete;
    int shown() const { return m_shown; }

private:
    int m_shown = 0;
    PelkUtilities::tMessageBoxResponder m_previous;
};

class CreateCommand final : public Command {
public:
    const char* name() const override { return "create"; }
    const char* summary() const override { return "create a container, RAM disk or subcontainer"; }
    std::string help() const override {
        return std::string(
                   "Usage: quorlin create FILE --size MB [OPTIONS]\n"
                   "       quorlin create --ram --size MB [OPTIONS]\n"
                   "       quorlin create FILE --sub --size MB [OPTIONS]\n\n"
                   "Creates the container FILE, fills it with random data, formats it and\n"
                   "unmounts it again. --ram makes a disk in memory that stays mounted until\n"
                   "it is unmounted; --sub adds a subcontainer with its own password to the\n"
                   "existing container FILE.\n\n"
                   "  --size MB             size of the data area in MB (required)\n"
                   "  --cipher ID|NAME      cipher id 0..8 or name (default 1, AES)\n"
                   "  --fs FAT|FAT32|NTFS|EXT4  file system (default FAT32)\n"
                   "  --label TEXT          volume label (default QUORLIN)\n"
                   "  --letter X            drive letter (default: the first free one)\n"
                   "  --keyfile FILE        combine the password with a keyfile\n"
                   "  --no-fill             skip filling the data area with random data\n"
                   "  --key-hex HEX         the 56-byte stored key as 112 hex digits instead of\n"
                   "                        a generated one\n"
                   "  --ram                 create a RAM disk\n"
                   "  --sub                 add a subcontainer to FILE\n") +
               PasswordHelp + "The password is asked for twice on a terminal.\n";
    }

    // Every argument check runs before any system work, in this order: parsing, mode, size,
    // cipher, file system, label, letter, keyfile, key and file existence. After that come
    // requireSystem, the password and the creation itself. Bad usage goes through reportUsage; the
    // later failures exit with 1.
    int run(const std::vector<std::string>& args, CommandContext& context) override {
        std::set<std::string> values = passwordValueOptions();
        values.insert(
            {"--size", "--cipher", "--fs", "--label", "--letter", "--keyfile", "--key-hex"});
        const ParsedOptions options = parseOptions(
            args, values, {"--no-fill", "--ram", "--sub", "--password-stdin"}, AnyPositional);
        if (!options.error.empty())
            return reportUsage(name(), options.error, context);
        const bool ram = options.flags.count("--ram") != 0;
        const bool sub = options.flags.count("--sub") != 0;
        if (ram && sub)
            return reportUsage(name(), "--ram and --sub exclude each other", context);
        // A RAM disk takes no FILE; the other two kinds take exactly one.
        if (options.positional.size() != (ram ? 0u : 1u))
            return reportUsage(name(), ram ? "a RAM disk takes no FILE" : "FILE is missing",
                               context);

        PelkContainers::ContainerParams params;
        params.kind = ram   ? PelkContainers::KindRam
                      : sub ? PelkContainers::KindSubcontainer
                            : PelkContainers::KindFile;
        long long size = 0;
        if (!options.values.count("--size"))
            return reportUsage(name(), "--size is required", context);
        // The value must lie between 1 and MaxSizeMb, so the cast to int32_t below keeps every
        // digit.
        if (!parseNumber(options.value("--size"), 1, MaxSizeMb, size))
            return reportUsage(name(), "--size needs a whole number of MB from 1 to 1048576",
                               context);
        params.size = static_cast<int32_t>(size);
        // A negative result from parseCipher marks an unknown cipher; without --cipher the id is
        // 1.
        const int cipher = parseCipher(options.value("--cipher", "1"));
        if (cipher < 0)
            return reportUsage(name(), "unknown cipher '" + options.value("--cipher") + "'",
                               context);
        params.cipherId = cipher;
        const char* fileSystem = fileSystemOf(options.value("--fs", "FAT32"));
        if (fileSystem == nullptr)
            return reportUsage(name(), "--fs takes FAT, FAT32, NTFS or EXT4", context);
        params.fileSystem = fileSystem;
        params.volumeLabel = options.value("--label", "QUORLIN");
        // The assignment inside the condition stores the letter, and a 0 from parseLetter means
        // the text was no drive letter. Without --letter, params.letter keeps its default.
        if (options.values.count("--letter") &&
            (params.letter = static_cast<uint8_t>(parseLetter(options.value("--letter")))) == 0)
            return reportUsage(name(), "--letter needs a drive letter A..Z", context);
        params.keyfile = options.value("--keyfile");
        // A given keyfile must be a regular file, so a directory or a missing path is refused
        // before any system check.
        if (!params.keyfile.empty() && !std::filesystem::is_regular_file(params.keyfile))
            return reportUsage(name(), "the keyfile '" + params.keyfile + "' does not exist",
                               context);
        // A RAM disk is never filled with random data, whatever --no-fill says.
        params.fill = !ram && options.flags.count("--no-fill") == 0;
        if (options.values.count("--key-hex")) {
            // A key given with --key-hex replaces generation entirely.
            if (!parseKeyHex(options.value("--key-hex"), params.key))
                return reportUsage(name(), "--key-hex needs 112 hex digits (56 bytes)", context);
        } else if (!PelkContainers::generateContainerKey(params.key)) {
            return reportFailure(name(), "cannot make a key", PelkDrive::ErrorRandomSource,
                                 context);
        }
        if (!ram) {
            const std::string& file = options.positional[0];
            // Adding a subcontainer needs an existing FILE; a new container needs FILE to be
            // absent.
            if (sub && !std::filesystem::exists(file))
                return reportFailure(name(), "cannot add a subcontainer to '" + file + "'",
                                     PelkDrive::ErrorContainerNotFound, context);
            if (!sub && std::filesystem::exists(file))
                return reportUsage(name(),
                                   "'" + file +
                                       "' exists already; remove it first or "
                                       "use --sub to add a subcontainer",
                                   context);
            // Made absolute, so the stored path does not depend on the working directory.
            params.path = std::filesystem::absolute(file).string();
            // A pending recode journal for the container blocks adding a subcontainer; its message
            // is printed as it stands.
            if (sub && PelkContainers::CRecodeJournal::exists(params.path)) {
                context.err << "quorlin create: " << PelkContainers::PendingChangeMessage << "\n";
                return 1;
            }
        }
        // The system check comes after all argument checks, so a bad command line is reported even
        // where the system is not ready.
        if (!requireSystem(name(), context))
            return 1;

        std::string error;
        if (!readPassword(passwordSourceOf(options), "Password: ", true, params.password, error)) {
            context.err << "quorlin create: " << error << "\n";
            return 1;
        }
        // The strength check also takes the chosen cipher, and weakPasswordsAllowed can relax it.
        if (const std::string problem =
                newPasswordProblem(params.password, params.cipherId, weakPasswordsAllowed());
            !problem.empty()) {
            context.err << "quorlin create: " << problem << "\n";
            return 1;
        }
        // The confirmation is copied from the password rather than read a second time here.
        params.confirmation = params.password;

        // The bar is drawn only when standard output is a terminal and the command writes to
        // std::cout itself. Any other stream gets plain percentage lines.
        const bool terminal = ::isatty(STDOUT_FILENO) != 0 && &context.out == &std::cout;
        PelkContainers::tCreationEnvironment environment;
        // Each request for a builder makes a new console builder writing to this command's out
        // stream.
        environment.createBuilder = [&context, terminal] {
            return CConsoleBuilder::create(context.out, terminal);
        };
        PelkContainers::setCreationEnvironment(std::move(environment));
        // Set up right before creation, so every message box raised during creation becomes a
        // line. The previous responder returns when run ends.
        MessageLines messages(context.err);
        if (!PelkContainers::runContainerCreation(params)) {
            // A failure that printed no message gets one generic line, so a failed creation prints
            // at least one error line.
            if (messages.shown() == 0) // the tasks said nothing themselves
                context.err << "quorlin create: the container was not created\n";
            return 1;
        }
        if (ram) {
            // The letter is read back from the drive control after creation, since without
            // --letter the RAM disk takes the first free letter.
            context.out << "RAM disk mounted at " << getPelkDriveControl()->getLastMountedLetter()
                        << ":\n";
        } else {
            // The line names the positional FILE as given on the command line, not the absolute
            // path stored in params.
            context.out << (sub ? "Subcontainer added to " : "Created ") << options.positional[0]
                        << " (" << params.size << " MB, " << CipherIds::nameOf(params.cipherId)
                        << ", " << params.fileSystem << ")\n";
        }
        return 0;
    }
};

} // namespace

// The class lives in an anonymous namespace, so this factory is how the command table obtains an
// instance.
std::unique_ptr<Command> makeCreateCommand() {
    return std::make_unique<CreateCommand>();
}

} // namespace Cli
