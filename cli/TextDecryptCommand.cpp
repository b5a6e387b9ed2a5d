// quorlin text-decrypt: the text encrypter on the command line, standard input to output.
#include "CommandTable.h"
#include "TextToolCommand.h"

#include <iostream>

namespace Cli {
namespace {

class TextDecryptCommand final : public Command {
public:
    const char* name() const override { return "text-decrypt"; }
    const char* summary() const override { return "decrypt an armoured block from standard input"; }
    std::string help() const override { return textToolHelp(eTextDirection::Decrypt); }
    int run(const std::vector<std::string>& args, CommandContext& context) override {
        return runTextTool(eTextDirection::Decrypt, args, context, std::cin);
    }
};

} // namespace

std::unique_ptr<Command> makeTextDecryptCommand() {
    return std::make_unique<TextDecryptCommand>();
}

} // namespace Cli
