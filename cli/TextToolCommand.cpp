/*
 * Runs text encryption or decryption from an input stream to the context's output. It parses the
 * password options, reads the whole input under a size cap, gets the password, then hands both to
 * the text encoder with the tool settings. The input string is wiped on every path after it is
 * read, and the output string is wiped after it is written. Exit code 0 means done, 1 means
 * failure and 2 means a usage mistake.
 */
#include "TextToolCommand.h"

#include "Options.h"
#include "PasswordOptions.h"
#include "SystemCheck.h"

#include "SecureText.h"
#include "TextEncoder.h"

#include <istream>
#include <iterator>
#include <ostream>

namespace Cli {

namespace {

// Far more than any message pasted into a mail, far less than what would strain memory.
constexpr size_t MaxTextBytes = 64u << 20;

const char* commandName(eTextDirection direction) {
    return direction == eTextDirection::Encrypt ? "text-encrypt" : "text-decrypt";
}

} // namespace

std::string textToolHelp(eTextDirection direction) {
    const bool encrypt = direction == eTextDirection::Encrypt;
    return std::string("Usage: quorlin ") + commandName(direction) + " [OPTIONS] < IN > OUT\n\n" +
           (encrypt ? "Encrypts the text on standard input into a block of hexadecimal lines\n"
                      "between \"-----BEGIN MESSAGE-----\" and \"----- END MESSAGE -----\",\n"
                      "for pasting into mail or documents. The text must be UTF-8 without\n"
                      "zero bytes (for files: quorlin encrypt-file).\n"
                    : "Decrypts such a block from standard input (text around it is ignored)\n"
                      "and writes the text. A wrong password or a changed message gives an\n"
                      "error, not text.\n") +
           "\n  --password-file FILE  read the password from the first line of FILE\n"
           "Without it, the password is asked for on the terminal (not shown). An empty\n"
           "password uses the built-in default password.\n";
}

int runTextTool(eTextDirection direction, const std::vector<std::string>& args,
                CommandContext& context, std::istream& in) {
    const char* name = commandName(direction);
    // No positional arguments are accepted, only the password options.
    const ParsedOptions options = parseOptions(args, passwordValueOptions(), {}, 0);
    if (!options.error.empty())
        return reportUsage(name, options.error, context);

    std::string input;
    {
        std::istreambuf_iterator<char> it(in), end;
        // At most one byte past the cap is read: exactly 64 MB is kept, while 64 MB plus one byte
        // is refused without reading the rest of a longer stream.
        for (; it != end && input.size() <= MaxTextBytes; ++it)
            input.push_back(*it);
    }
    if (input.size() > MaxTextBytes) {
        PelkContainers::wipeString(input);
        // MaxTextBytes >> 20 prints 64.
        context.err << "quorlin " << name << ": the input is larger than " << (MaxTextBytes >> 20)
                    << " MB\n";
        return 1;
    }

    std::string error;
    std::string typed;
    if (!readPassword(passwordSourceOf(options), "Password: ", direction == eTextDirection::Encrypt,
                      typed, error)) {
        PelkContainers::wipeString(input);
        context.err << "quorlin " << name << ": " << error << "\n";
        return 1;
    }
    // From here the password is held in the secret-text holder and is read back only through
    // str().
    PelkContainers::tSecretText password(std::move(typed));

    const PelkTools::tToolSettings settings = PelkTools::toolSettings();
    std::string output;
    const bool done = direction == eTextDirection::Encrypt
                          ? PelkTools::encryptText(input, password.str(), settings, output, error)
                          : PelkTools::decryptText(input, password.str(), settings, output, error);
    // The input is wiped before the result is checked, so a failed decryption wipes it too.
    PelkContainers::wipeString(input);
    if (!done) {
        context.err << "quorlin " << name << ": " << error << "\n";
        return 1;
    }
    // Flushed so the text reaches the stream before the string is wiped and the command returns.
    context.out << output << std::flush;
    PelkContainers::wipeString(output);
    return 0;
}

} // namespace Cli
