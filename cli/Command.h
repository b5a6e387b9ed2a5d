// One command of the quorlin front end: its name, a one-line summary, its help text and its work.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace Cli {

struct CommandContext {
    std::ostream& out;
    std::ostream& err;
};

class Command {
public:
    virtual ~Command() = default;
    virtual const char* name() const = 0;
    virtual const char* summary() const = 0;
    virtual std::string help() const = 0;
    // Arguments after the command name; returns the process exit code.
    virtual int run(const std::vector<std::string>& args, CommandContext& context) = 0;
};

} // namespace Cli
