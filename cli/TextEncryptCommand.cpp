// quorlin text-encrypt: the text encrypter on the command line, standard input to output.
#include "CommandTable.h"
#include "TextToolCommand.h"

#include <iostream>

namespace Cli {
namespace {

class TextEncryptCommand final : public Command {
public:
    const char* name() const override { return "text-encrypt"; }
    const char* summary() const override {
        return "encrypt text from standard input into an armoured block";
    }
    std::string help() const override { return textToolHelp(eTextDirection::Encrypt); }
    int run(const std::vector<std::string>& args, CommandContext& context) override {
        return runTextTool(eTextDirection::Encrypt, args, context, std::cin);
    }
};

} // namespace

std::unique_ptr<Command> makeTextEncryptCommand() {
    return std::make_unique<TextEncryptCommand>();
}

} // namespace Cli
