// quorlin decrypt-file SRC DST: the file encryption tool on the command line.
#include "CommandTable.h"
#include "FileToolCommand.h"

namespace Cli {
namespace {

class DecryptFileCommand final : public Command {
public:
    const char* name() const override { return "decrypt-file"; }
    const char* summary() const override { return "decrypt a file made by encrypt-file"; }
    std::string help() const override { return fileToolHelp(eFileDirection::Decrypt); }
    int run(const std::vector<std::string>& args, CommandContext& context) override {
        return runFileTool(eFileDirection::Decrypt, args, context);
    }
};

} // namespace

std::unique_ptr<Command> makeDecryptFileCommand() {
    return std::make_unique<DecryptFileCommand>();
}

} // namespace Cli
