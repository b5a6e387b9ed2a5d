#include "CommandTable.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

struct Result {
    int code;
    std::string out, err;
};

Result run(std::vector<std::string> args) {
    std::ostringstream out, err;
    Cli::CommandContext context{out, err};
    int code = Cli::runCommandLine(args, context);
    return {code, out.str(), err.str()};
}

} // namespace

TEST(CommandLine, UsageAndUnknownCommands) {
    auto none = run({});
    EXPECT_NE(none.code, 0);
    EXPECT_NE(none.err.find("Usage: quorlin"), std::string::npos);

    auto help = run({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("bench"), std::string::npos);

    auto unknown = run({"frobnicate"});
    EXPECT_NE(unknown.code, 0);
    EXPECT_NE(unknown.err.find("unknown command 'frobnicate'"), std::string::npos);
}

TEST(CommandLine, EveryCommandHasHelp) {
    for (auto& command : Cli::allCommands()) {
        auto r = run({command->name(), "--help"});
        EXPECT_EQ(r.code, 0) << command->name();
        EXPECT_NE(r.out.find("Usage: quorlin"), std::string::npos) << command->name();
    }
}

TEST(BenchCommand, PrintsEveryCipherAndRejectsBadOptions) {
    auto r = run({"bench", "--size", "1", "--seconds", "0.01"});
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char* name : {"AES (Rijndael) 256 bit", "GOST 28147-89 (gamma back link) 256 bit",
                             "Blowfish 448 bit", "CAST 256 bit"})
        EXPECT_NE(r.out.find(name), std::string::npos) << name;
    EXPECT_NE(r.out.find("MB/s"), std::string::npos);

    struct {
        std::vector<std::string> args;
        const char* message;
    } bad[] = {
        {{"bench", "--size"}, "--size needs a positive number"},
        {{"bench", "--size", "-3"}, "--size needs a positive number"},
        {{"bench", "--seconds", "abc"}, "--seconds needs a positive number"},
        {{"bench", "--size", "5000"}, "at most 1024 MiB"},
        {{"bench", "--fast"}, "unknown option '--fast'"},
    };
    for (auto& b : bad) {
        auto e = run(b.args);
        EXPECT_EQ(e.code, 2);
        EXPECT_NE(e.err.find(b.message), std::string::npos) << e.err;
    }
}
