#include "CommandTable.h"

#include <iostream>
#include <sys/prctl.h>

int main(int argc, char** argv) {
    // Passwords and keys pass through many buffers (input, strings, the library's copies): no
    // core dump and no same-account debugger may read any of them. Buffer by buffer marking
    // would always miss one.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    std::vector<std::string> args(argv + 1, argv + argc);
    Cli::CommandContext context{std::cout, std::cerr};
    return Cli::runCommandLine(args, context);
}
