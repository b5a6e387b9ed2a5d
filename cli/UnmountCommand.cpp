// quorlin unmount: takes a disk's letter away and lets its container go.
#include "CommandTable.h"
#include "Options.h"
#include "SystemCheck.h"

#include "MountedContainers.h"
#include "drivecontrol/Corvend.h"

#include <ostream>

namespace Cli {
namespace {

class UnmountCommand final : public Command {
public:
    const char* name() const override { return "unmount"; }
    const char* summary() const override { return "unmount the disk at a drive letter"; }
    std::string help() const override {
        return "Usage: quorlin unmount LETTER [--force]\n\n"
               "Unmounts the disk at LETTER. While files on it are open this fails, unless\n"
               "--force is given (programs with open files lose unsaved data).\n\n"
               "  --force    unmount even while files on the disk are open\n";
    }

    int run(const std::vector<std::string>& args, CommandContext& context) override {
        // Takes exactly one positional argument, the letter, and the optional --force.
        const ParsedOptions options = parseOptions(args, {}, {"--force"}, 1);
        if (!options.error.empty())
            return reportUsage(name(), options.error, context);
        // parseLetter gives 0 for text that is not a drive letter.
        const char letter = parseLetter(options.positional[0]);
        if (letter == 0)
            return reportUsage(name(), "'" + options.positional[0] + "' is not a drive letter",
                               context);
        // Usage is checked before the running system, so a bad letter gives exit code 2 even when
        // no system runs.
        if (!requireSystem(name(), context))
            return 1;
        // Said before the disk goes: afterwards nothing tells which file it was.
        if (PelkDrive::IDriveInfo* drive = getPelkDriveControl()->getDrive(letter);
            drive != nullptr &&
            PelkContainers::mountedPathState(*drive) == PelkContainers::tMountedPath::Replaced)
            context.err << "quorlin unmount: warning: "
                        << PelkContainers::replacedPathWarning(drive->getContainerPath()) << "\n";
        // --force becomes true when the flag appeared at all.
        if (!getPelkDriveControl()->unmountDisk(letter, options.flags.count("--force") != 0))
            return reportFailure(name(), std::string("cannot unmount ") + letter + ":",
                                 getLastError(), context);
        // Success goes to standard output; a failure goes through reportFailure with exit code 1.
        context.out << "Unmounted " << letter << ":\n";
        return 0;
    }
};

} // namespace

std::unique_ptr<Command> makeUnmountCommand() {
    return std::make_unique<UnmountCommand>();
}

} // namespace Cli
