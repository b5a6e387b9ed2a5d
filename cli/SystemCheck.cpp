/*
 * Helpers the disk commands share: a check that the drive-control driver runs before any disk
 * work, error lines that all start "quorlin COMMAND:" on the error stream, and parsers and
 * formatters for ciphers and sizes. reportFailure returns exit code 1 and reportUsage returns 2,
 * so a command can return their result directly.
 */
#include "SystemCheck.h"

#include "drivecontrol/Corvend.h"
#include "shared/CipherIds.h"

#include <cctype>
#include <cstdio>
#include <ostream>

namespace Cli {

// Asks the drive-control object whether its driver runs; only a false answer prints anything.
bool requireSystem(const char* command, CommandContext& context) {
    if (getPelkDriveControl()->driverIsRunning())
        return true;
    context.err << "quorlin " << command
                << ": no Quorlin system is running; start it with 'kernelhost start' (with the "
                   "PelkDrive driver and QuorlinSrv installed as services), or run 'make run'\n";
    return false;
}

int reportFailure(const char* command, const std::string& what, uint32_t code,
                  CommandContext& context, const std::string& hint) {
    // The space before the hint is written only when there is a hint, so an empty hint leaves no
    // trailing space.
    context.err << "quorlin " << command << ": " << what << ": " << getErrorDescription(code)
                << (hint.empty() ? "" : " ") << hint << "\n";
    return 1;
}

int reportUsage(const char* command, const std::string& what, CommandContext& context) {
    context.err << "quorlin " << command << ": " << what << " (see 'quorlin " << command
                << " --help')\n";
    return 2;
}

namespace {

std::string lower(std::string_view text) {
    std::string out;
    for (char c : text)
        out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return out;
}

} // namespace

int parseCipher(const std::string& text) {
    // A single digit below CipherIds::Count is taken as the id directly, so "1" gives 1; a digit
    // at or past Count falls through to name matching.
    if (text.size() == 1 && text[0] >= '0' && text[0] < char('0' + CipherIds::Count))
        return text[0] - '0';
    const std::string wanted = lower(text);
    if (wanted.empty())
        return -1;
    // A whole name, or a unique start of one ("aes", "blowfish 448").
    int found = -1;
    for (uint32_t id = 0; id < CipherIds::Count; ++id) {
        const std::string name = lower(CipherIds::nameOf(id));
        if (name == wanted)
            return static_cast<int>(id);
        // A second name starting with the typed text ends the search with -1 at once, even if an
        // exact name would come later in id order.
        if (name.compare(0, wanted.size(), wanted) == 0) {
            if (found >= 0)
                return -1;
            found = static_cast<int>(id);
        }
    }
    return found;
}

std::string formatSize(uint64_t bytes) {
    char text[32];
    // Units are powers of two: 1610612736 bytes gives "1.5 GB", and 67108864 gives "64.0 MB".
    if (bytes >= (1ull << 30))
        std::snprintf(text, sizeof text, "%.1f GB", double(bytes) / double(1ull << 30));
    else
        std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / double(1ull << 20));
    return text;
}

} // namespace Cli
