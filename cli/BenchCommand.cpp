// quorlin bench: how fast each cipher encrypts and decrypts disk sectors on this machine.
#include "CipherSpeed.h"
#include "CommandTable.h"
#include "shared/CipherIds.h"

#include <cstdio>
#include <ostream>
#include <string>

namespace Cli {
namespace {

class BenchCommand final : public Command {
public:
    const char* name() const override { return "bench"; }
    const char* summary() const override { return "measure the speed of every cipher"; }
    std::string help() const override {
        return "Usage: quorlin bench [--size MiB] [--seconds S]\n\n"
               "Encrypts and decrypts a buffer with every cipher, the way a mounted disk does\n"
               "(one processor core), and prints the speed in MB/s.\n\n"
               "  --size MiB     buffer size in MiB (default 4)\n"
               "  --seconds S    time per cipher and direction (default 0.3)\n";
    }

    // Options are read in pairs: each recognised flag consumes the next argument as its number, so
    // '--size 8 --seconds 1' sets both. An unknown word, or a missing or non-positive value, ends
    // with exit code 2 before anything is measured.
    int run(const std::vector<std::string>& args, CommandContext& context) override {
        double sizeMiB = 4, seconds = 0.3;
        for (size_t i = 0; i < args.size(); ++i) {
            // target points at the variable the flag sets; nullptr marks an unknown option.
            double* target = args[i] == "--size"      ? &sizeMiB
                             : args[i] == "--seconds" ? &seconds
                                                      : nullptr;
            if (!target) {
                context.err << "quorlin bench: unknown option '" << args[i] << "'\n";
                return 2;
            }
            if (i + 1 >= args.size() || !parsePositive(args[i + 1], *target)) {
                context.err << "quorlin bench: " << args[i] << " needs a positive number\n";
                return 2;
            }
            // Skips the value that was just parsed.
            ++i;
        }
        // Only an upper bound is needed here, because parsePositive has already rejected zero and
        // negative values.
        if (sizeMiB > 1024) {
            context.err << "quorlin bench: --size is at most 1024 MiB\n";
            return 2;
        }

        context.out << "Cipher speed on this machine (one core, " << sizeMiB << " MiB buffer)\n\n";
        printRow(context.out, "Cipher", "Encrypt", "Decrypt");
        // Ids run from 1 up to but not including CipherIds::Count, so id 0 is never measured. Any
        // id that fails to create a cipher stops the whole table with exit code 1.
        for (uint32_t id = 1; id < CipherIds::Count; ++id) {
            CipherSpeed speed;
            // A size of 4 MiB becomes 4 * 1048576 = 4194304 bytes; 0.5 MiB gives 524288.
            if (!measureCipherSpeed(id, size_t(sizeMiB * 1048576), seconds, speed)) {
                context.err << "quorlin bench: cannot create cipher " << id << "\n";
                return 1;
            }
            printRow(context.out, std::string(CipherIds::nameOf(id)), megabytes(speed.encryptMBps),
                     megabytes(speed.decryptMBps));
        }
        return 0;
    }

private:
    // Succeeds only if stod consumed every character and the value is above zero. For '3x', stod
    // stops after 1 character and the check fails. stod's exceptions for non-numbers or
    // out-of-range text become false.
    static bool parsePositive(const std::string& text, double& value) {
        try {
            size_t used = 0;
            value = std::stod(text, &used);
            return used == text.size() && value > 0;
        } catch (...) {
            return false;
        }
    }
    // Rounds to whole MB/s, so 1234.6 prints as '1235 MB/s'.
    static std::string megabytes(double mbps) {
        char text[32];
        std::snprintf(text, sizeof text, "%.0f MB/s", mbps);
        return text;
    }
    static void printRow(std::ostream& out, const std::string& a, const std::string& b,
                         const std::string& c) {
        char line[160];
        // The widths keep the rows aligned: a 42-character left column for the cipher name and two
        // right-aligned 14-character columns. Output longer than the 160-byte buffer is cut.
        std::snprintf(line, sizeof line, "%-42s %14s %14s\n", a.c_str(), b.c_str(), c.c_str());
        out << line;
    }
};

} // namespace

std::unique_ptr<Command> makeBenchCommand() {
    return std::make_unique<BenchCommand>();
}

} // namespace Cli
