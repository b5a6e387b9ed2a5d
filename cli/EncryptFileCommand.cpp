// quorlin encrypt-file SRC DST: the file encryption tool on the command line.
#include "CommandTable.h"
#include "FileToolCommand.h"

namespace Cli {
namespace {

class EncryptFileCommand final : public Command {
public:
    const char* name() const override { return "encrypt-file"; }
    const char* summary() const override { return "compress and encrypt a file"; }
    std::string help() const override { return fileToolHelp(eFileDirection::Encrypt); }
    int run(const std::vector<std::string>& args, CommandContext& context) override {
        return runFileTool(eFileDirection::Encrypt, args, context);
    }
};

} // namespace

std::unique_ptr<Command> makeEncryptFileCommand() {
    return std::make_unique<EncryptFileCommand>();
}

} // namespace Cli
