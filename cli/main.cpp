#include "CommandTable.h"

#include <iostream>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    Cli::CommandContext context{std::cout, std::cerr};
    return Cli::runCommandLine(args, context);
}
