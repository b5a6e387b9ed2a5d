// quorlin list: the mounted disks, one line each.
#include "CommandTable.h"
#include "DriveRows.h"
#include "Options.h"
#include "SystemCheck.h"

#include "MountedContainers.h"
#include "drivecontrol/Corvend.h"

#include <ostream>
#include <string>
#include <vector>

namespace Cli {
namespace {

// Enumeration callback that prints a row for each disk the caller may see. It also collects a
// warning for each such disk whose mounted path state is Replaced. The header is printed only
// before the first visible row, so if no disk passes isCallersDisk nothing is printed and count
// stays 0.
class RowPrinter final : public PelkDrive::IEnumDrivesCallback {
public:
    explicit RowPrinter(std::ostream& out) : m_out(out) {}
    void onDrive(PelkDrive::IDriveInfo* drive) override {
        if (!isCallersDisk(drive->getLetter()))
            return;
        if (m_count++ == 0)
            printDriveHeader(m_out);
        printDriveRow(m_out, *drive);
        if (PelkContainers::mountedPathState(*drive) == PelkContainers::tMountedPath::Replaced)
            m_warnings.push_back(std::string(1, drive->getLetter()) + ": " +
                                 PelkContainers::replacedPathWarning(drive->getContainerPath()));
    }
    int count() const { return m_count; }
    const std::vector<std::string>& warnings() const { return m_warnings; }

private:
    std::ostream& m_out;
    int m_count = 0;
    std::vector<std::string> m_warnings;
};

class ListCommand final : public Command {
public:
    const char* name() const override { return "list"; }
    const char* summary() const override { return "show the mounted disks"; }
    std::string help() const override {
        return "Usage: quorlin list\n\n"
               "Shows each disk you mounted (every disk, when run by root): letter, size,\n"
               "cipher, access and container.\n";
    }

    int run(const std::vector<std::string>& args, CommandContext& context) override {
        const ParsedOptions options = parseOptions(args, {}, {}, 0);
        if (!options.error.empty())
            return reportUsage(name(), options.error, context);
        if (!requireSystem(name(), context))
            return 1;
        RowPrinter printer(context.out);
        // When enumeration fails it is reported as a failure, though rows for disks already
        // visited may have been printed.
        if (!getPelkDriveControl()->enumDrives(&printer))
            return reportFailure(name(), "cannot list the disks", getLastError(), context);
        // count covers only the caller's disks, so other users' disks alone still give "No disks
        // are mounted."
        if (printer.count() == 0)
            context.out << "No disks are mounted.\n";
        // Warnings go to standard error after the table, so they never split its rows.
        for (const std::string& warning : printer.warnings())
            context.err << "quorlin list: warning: " << warning << "\n";
        return 0;
    }
};

} // namespace

std::unique_ptr<Command> makeListCommand() {
    return std::make_unique<ListCommand>();
}

} // namespace Cli
