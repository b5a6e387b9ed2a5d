// quorlin unmount-all: every mounted disk, in letter order.
#include "CommandTable.h"
#include "Options.h"
#include "SystemCheck.h"

#include "drivecontrol/Corvend.h"

#include <ostream>

namespace Cli {
namespace {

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
        const ParsedOptions options = parseOptions(args, {}, {"--force"}, 0);
        if (!options.error.empty())
            return reportUsage(name(), options.error, context);
        if (!requireSystem(name(), context))
            return 1;
        if (!getPelkDriveControl()->unmountAll(options.flags.count("--force") != 0))
            return reportFailure(name(), "not every disk could be unmounted", getLastError(),
                                 context);
        context.out << "All disks unmounted\n";
        return 0;
    }
};

} // namespace

std::unique_ptr<Command> makeUnmountAllCommand() {
    return std::make_unique<UnmountAllCommand>();
}

} // namespace Cli
