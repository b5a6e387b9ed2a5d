// quorlin mount: opens a container's key slot with the password and gives it a drive letter.
#include "CommandTable.h"
#include "PasswordOptions.h"
#include "SystemCheck.h"

#include "FileHandle.h"
#include "HeaderOperations.h"
#include "KeyfilePassword.h"
#include "SecureText.h"
#include "drivecontrol/Corvend.h"

#include <filesystem>
#include <ostream>

namespace Cli {
namespace {

class MountCommand final : public Command {
public:
    const char* name() const override { return "mount"; }
    const char* summary() const override { return "mount a container at a drive letter"; }
    std::string help() const override {
        return std::string(
                   "Usage: quorlin mount FILE [OPTIONS]\n\n"
                   "Mounts the container FILE; its files appear under the letter's\n"
                   "folder (QUORLIN_DRIVES_DIR/X).\n\n"
                   "  --letter X            the drive letter (default: the container's own,\n"
                   "                        else the first free one)\n"
                   "  --read-only           mount without write access\n"
                   "  --keyfile FILE        the keyfile used with the password\n") +
               PasswordHelp;
    }

    // Checks run in order: options, the container file's existence, the system check, then the
    // password. A wrong path or option therefore fails before any password is asked for.
    int run(const std::vector<std::string>& args, CommandContext& context) override {
        std::set<std::string> values = passwordValueOptions();
        values.insert({"--letter", "--keyfile"});
        const ParsedOptions options =
            parseOptions(args, values, {"--read-only", "--password-stdin"}, 1);
        if (!options.error.empty())
            return reportUsage(name(), options.error, context);
        // letter stays 0 when --letter is absent and is passed on as is; the help describes that
        // case as the container's own letter, else the first free one. A --letter value that is
        // not a drive letter is a usage error.
        char letter = 0;
        if (options.values.count("--letter") &&
            (letter = parseLetter(options.value("--letter"))) == 0)
            return reportUsage(name(), "--letter needs a drive letter A..Z", context);
        const std::string& file = options.positional[0];
        if (!std::filesystem::exists(file))
            return reportFailure(name(), "cannot mount '" + file + "'",
                                 PelkDrive::ErrorContainerNotFound, context);
        if (!requireSystem(name(), context))
            return 1;

        std::string typed;
        std::string error;
        if (!readPassword(passwordSourceOf(options), "Password: ", false, typed, error)) {
            context.err << "quorlin mount: " << error << "\n";
            return 1;
        }
        // The --keyfile value, empty when the option is absent, goes with the typed text into
        // deriveKeyfilePassword. typed is wiped once the derived secret exists.
        PelkContainers::tSecretText password(
            PelkContainers::deriveKeyfilePassword(typed, options.value("--keyfile")));
        PelkContainers::wipeString(typed);

        PelkContainers::tHeaderImage image;
        // The container is mounted by its absolute path, while the messages still show the path as
        // typed.
        const std::string path = std::filesystem::absolute(file).string();
        const bool readOnly = options.flags.count("--read-only") != 0;
        if (const PelkContainers::tHeaderResult mounted =
                PelkContainers::mountAnySlot(password.c_str(), image, path, readOnly, letter);
            !mounted) {
            const uint32_t error = mounted.error();
            // A container held open for writing elsewhere still mounts without write access.
            const bool inUse = error == PelkDrive::ErrorContainerInUse && !readOnly;
            // A read-write mount on a read-only file system gets its own message, checked before
            // the generic report whatever the error code was.
            if (!readOnly && PelkContainers::onReadOnlyFileSystem(path)) {
                context.err << "quorlin mount: cannot mount '" << file
                            << "': the file system holding it is read-only: mount with "
                               "--read-only\n";
                return 1;
            }
            return reportFailure(name(), "cannot mount '" + file + "'", error, context,
                                 inUse ? "To open it without write access, add --read-only." : "");
        }
        PelkDrive::IPelkDriveControl* control = getPelkDriveControl();
        // The letter actually used comes from getLastMountedLetter, since letter may be 0 here.
        // When getDrive finds no disk there, the folder part of the line is left out.
        const char mounted = control->getLastMountedLetter();
        PelkDrive::IDriveInfo* drive = control->getDrive(mounted);
        context.out << "Mounted " << file << " at " << mounted << ":";
        if (drive != nullptr)
            context.out << " (" << drive->getFolderPath() << ")";
        context.out << "\n";
        return 0;
    }
};

} // namespace

std::unique_ptr<Command> makeMountCommand() {
    return std::make_unique<MountCommand>();
}

} // namespace Cli
