// quorlin unmount-all: every mounted disk, in letter order.
#include "CommandTable.h"
#include "DriveRows.h"
#include "Options.h"
#include "SystemCheck.h"

#include "drivecontrol/Corvend.h"
#include "drivecontrol/CorvendErrors.h"

#include <ostream>
#include <string>

namespace Cli {
namespace {

// An enumeration callback that only gathers each reported drive's letter, in the order enumDrives
// reports them.
class LetterCollector final : public PelkDrive::IEnumDrivesCallback {
public:
    void onDrive(PelkDrive::IDriveInfo* drive) override { letters.push_back(drive->getLetter()); }
    std::string letters;
};

// Gives "1 disk", "3 disks" and "0 disks".
std::string disks(size_t count) {
    return std::to_string(count) + (count == 1 ? " disk" : " disks");
}

class UnmountAllCommand final : public Command {
public:
    const char* name() const override { return "unmount-all"; }
    const char* summary() const override { return "unmount every disk you mounted"; }
    std::string help() const override {
        return "Usage: quorlin unmount-all [--force]\n\n"
               "Unmounts every Quorlin disk you mounted (every disk, when run by root);\n"
               "disks other users mounted stay. A disk with open files stays mounted\n"
               "unless --force is given.\n\n"
               "  --force    unmount even while files on the disks are open\n";
    }

    int run(const std::vector<std::string>& args, CommandContext& context) override {
        // Accepts only --force and no positional arguments.
        const ParsedOptions options = parseOptions(args, {}, {"--force"}, 0);
        if (!options.error.empty())
            return reportUsage(name(), options.error, context);
        if (!requireSystem(name(), context))
            return 1;
        PelkDrive::IPelkDriveControl* control = getPelkDriveControl();
        LetterCollector mounted;
        // Letters are gathered first and unmounted afterwards, not from inside the enumeration
        // callback.
        if (!control->enumDrives(&mounted))
            return reportFailure(name(), "cannot list the disks", getLastError(), context);
        // Says what was done: other users' disks are not touched, and not counted as done.
        size_t unmounted = 0, othersLeft = 0, failed = 0;
        for (char letter : mounted.letters) {
            // Other users' disks are counted but never unmounted.
            if (!isCallersDisk(letter)) {
                ++othersLeft;
            } else if (control->unmountDisk(letter, options.flags.count("--force") != 0)) {
                ++unmounted;
            } else if (getLastError() == PelkDrive::ErrorNotDiskOwner) {
                ++othersLeft; // became another's between the two looks
            } else if (getLastError() != PelkDrive::ErrorDiskNotMounted) {
                ++failed;
                reportFailure(name(), std::string("cannot unmount ") + letter + ":",
                              getLastError(), context);
            }
        }
        // For example, 3 unmounted, 1 failed and 2 of others give "Unmounted 3 disks of yours, 1
        // disk of yours still mounted; 2 disks of other users left mounted".
        if (failed == 0 && othersLeft == 0)
            context.out << (unmounted == 0 ? "No disks were mounted\n" : "All disks unmounted\n");
        else
            context.out << "Unmounted " << disks(unmounted) << " of yours"
                        << (failed ? ", " + disks(failed) + " of yours still mounted" : "")
                        << (othersLeft ? "; " + disks(othersLeft) + " of other users left mounted"
                                       : "")
                        << "\n";
        // Only failures make the exit status 1; other users' disks left mounted do not.
        return failed == 0 ? 0 : 1;
    }
};

} // namespace

std::unique_ptr<Command> makeUnmountAllCommand() {
    return std::make_unique<UnmountAllCommand>();
}

} // namespace Cli
