// quorlin backup-header: saves a container's key slots into a header file.
#include "CommandTable.h"
#include "PropertiesSession.h"
#include "SystemCheck.h"

#include "HeaderBackup.h"
#include "OutputFile.h"

#include <filesystem>
#include <ostream>

namespace Cli {
namespace {

// Each invocation takes the container FILE and the header path HDR as the two positional
// arguments, plus an optional --yes.
class BackupHeaderCommand final : public Command {
public:
    const char* name() const override { return "backup-header"; }
    const char* summary() const override { return "save a container's header to a file"; }
    std::string help() const override {
        return "Usage: quorlin backup-header FILE HDR [--yes]\n\n"
               "Saves the container's header (its key slots, each still sealed with its own\n"
               "password) into the header file HDR, so that a damaged header can be restored\n"
               "with 'quorlin restore-header'. Restoring it brings back the passwords that\n"
               "were valid when it was saved.\n\n"
               "A new HDR is readable by you alone. A character device or named pipe is\n"
               "written directly; a symbolic link as HDR is replaced itself.\n\n"
               "  --yes                 replace HDR without asking when it exists\n";
    }

    // HDR is checked before the container is touched. Its kind decides whether it can be written
    // at all and whether a confirmation is needed, so a refused or declined destination exits with
    // 1 before backupHeader reads anything.
    int run(const std::vector<std::string>& args, CommandContext& context) override {
        const ParsedOptions options = parseOptions(args, {}, {"--yes"}, 2);
        if (!options.error.empty())
            return reportUsage(name(), options.error, context);
        const std::string& header = options.positional[1];
        // The kind is computed once and reused for both the problem check and the replace
        // question, so both judge the same state of HDR.
        const PelkContainers::eDestinationKind kind = PelkContainers::destinationKind(header);
        if (const std::string problem = PelkContainers::destinationProblem(kind);
            !problem.empty()) {
            context.err << "quorlin backup-header: '" << header << "' " << problem << "\n";
            return 1;
        }
        // confirm receives the parsed options, where a --yes flag was collected.
        if (PelkContainers::replacesSomething(kind) &&
            !confirm(name(), "'" + header + "' exists. Replace it?", options, context))
            return 1;
        const auto result = PelkContainers::backupHeader(options.positional[0], header);
        // Any result other than Done is reported with its own message on the error stream. On Done
        // the same message function supplies the success line on the out stream.
        if (result != PelkContainers::tHeaderFileResult::Done) {
            context.err << "quorlin backup-header: " << PelkContainers::headerFileMessage(result)
                        << "\n";
            return 1;
        }
        context.out << PelkContainers::headerFileMessage(result) << "\n";
        return 0;
    }
};

} // namespace

// The class lives in an anonymous namespace, so this factory is how the command table obtains an
// instance.
std::unique_ptr<Command> makeBackupHeaderCommand() {
    return std::make_unique<BackupHeaderCommand>();
}

} // namespace Cli
