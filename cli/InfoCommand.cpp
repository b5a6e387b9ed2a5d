// quorlin info: everything the library knows about one mounted disk.
#include "CommandTable.h"
#include "DriveRows.h"
#include "Options.h"
#include "SystemCheck.h"

#include "drivecontrol/Corvend.h"
#include "drivecontrol/CorvendErrors.h"

#include <ostream>

namespace Cli {
namespace {

// Prints every field the drive control reports for one letter, but only for a disk that
// isCallersDisk lets the caller see.
class InfoCommand final : public Command {
public:
    const char* name() const override { return "info"; }
    const char* summary() const override { return "show the details of a mounted disk"; }
    std::string help() const override {
        return "Usage: quorlin info LETTER\n\n"
               "Shows the size, cipher, access, folder, container and traffic of the disk\n"
               "at LETTER, a disk you mounted (any disk, when run by root).\n";
    }

    int run(const std::vector<std::string>& args, CommandContext& context) override {
        const ParsedOptions options = parseOptions(args, {}, {}, 1);
        if (!options.error.empty())
            return reportUsage(name(), options.error, context);
        const char letter = parseLetter(options.positional[0]);
        if (letter == 0)
            return reportUsage(name(), "'" + options.positional[0] + "' is not a drive letter",
                               context);
        // The system check runs only after the arguments are understood, so a usage mistake is
        // reported without it.
        if (!requireSystem(name(), context))
            return 1;
        PelkDrive::IDriveInfo* drive = getPelkDriveControl()->getDrive(letter);
        // The error code is chosen before the ownership check. When the lookup fails, getLastError
        // gives the reason; when a disk exists, ErrorDiskNotMounted is used. Hiding another user's
        // disk therefore gives exactly the answer an empty letter gives.
        const uint32_t error = drive == nullptr ? getLastError() : PelkDrive::ErrorDiskNotMounted;
        // Another user's disk is answered as no disk at all: its details are theirs.
        if (drive != nullptr && !isCallersDisk(letter))
            drive = nullptr;
        if (drive == nullptr)
            return reportFailure(name(), std::string("no disk at ") + letter + ":", error, context);
        std::ostream& out = context.out;
        // Size prints both as formatSize text and as a raw byte count. The cipher prints both by
        // name and by numeric id, so an unknown cipher still shows its id.
        out << "Letter:        " << drive->getLetter() << ":\n"
            << "Folder:        " << drive->getFolderPath() << "\n"
            << "Size:          " << formatSize(drive->getSize()) << " (" << drive->getSize()
            << " bytes)\n"
            << "Cipher:        " << cipherName(drive->getCipherId()) << " (id "
            << drive->getCipherId() << ")\n"
            << "Access:        " << (drive->isReadOnly() ? "read-only" : "read and write") << "\n"
            << "Container:     " << locationName(*drive) << "\n"
            << "Volume:        " << drive->getVolumeNumber() << "\n"
            << "Bytes read:    " << drive->getBytesRead() << "\n"
            << "Bytes written: " << drive->getBytesWritten() << "\n";
        return 0;
    }
};

} // namespace

std::unique_ptr<Command> makeInfoCommand() {
    return std::make_unique<InfoCommand>();
}

} // namespace Cli
