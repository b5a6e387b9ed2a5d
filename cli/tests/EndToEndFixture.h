// The fixture of quorlin's end-to-end tests: one private system instance per test program,
// a password file per test, and quorlin's commands run in process.
#pragma once

#include "CommandTable.h"
#include "ReadAll.h"
#include "SystemInstance.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace CliTests {

// Outcome of one in-process command run; exit stays -1 until runCommandLine has returned a code.
struct Result {
    int exit = -1;
    std::string out;
    std::string err;
};

// A stored key the tests choose, and its --key-hex form.
using StoredKey = std::array<uint8_t, 56>;

// Fills the key with byte i*37+11 cut to 8 bits, so key[0]=11, key[1]=48 and key[7]=270-256=14;
// every byte is fixed, which lets a test compare what a container stores byte by byte.
inline StoredKey knownKey() {
    StoredKey key{};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(i * 37 + 11);
    return key;
}

// Two lowercase hex digits per byte, in order, so a 56-byte key gives a 112-character string;
// digits has room for the two digits and the terminator snprintf writes.
inline std::string hexOf(const StoredKey& key) {
    std::string hex;
    for (uint8_t byte : key) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", byte);
        hex += digits;
    }
    return hex;
}

class EndToEndFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { bootSystem({}); }
    static void bootSystem(const CSystemInstance::DriverOptions& driverOptions) {
        // When the host lacks something the suite needs, no instance is made and s_system stays
        // null; SetUp then skips each test before it touches the instance.
        if (!CSystemInstance::missing().empty())
            return;
        s_system = new CSystemInstance();
        // A failed boot is kept in s_booted rather than asserted here, so each test then fails in
        // SetUp and shows the host's log.
        s_booted = s_system->boot(driverOptions);
    }
    static void TearDownTestSuite() {
        delete s_system;
        s_system = nullptr;
    }

    void SetUp() override {
        if (std::string why = CSystemInstance::missing(); !why.empty())
            GTEST_SKIP() << why;
        ASSERT_TRUE(s_booted) << s_system->host().logText();
        // Two password files are written afresh for every test in the instance's root folder: one
        // with the right password, one with a wrong one.
        m_passwordFile = dir() + "/password";
        std::ofstream(m_passwordFile) << "correct horse\n";
        m_wrongFile = dir() + "/wrong";
        std::ofstream(m_wrongFile) << "wrong horse\n";
    }

    void TearDown() override {
        // Forced unmount of every disk after each test, so the next test finds its drive letters
        // free even when this one stopped midway.
        if (s_system != nullptr && s_booted)
            quorlin({"unmount-all", "--force"});
    }

    static std::string dir() { return s_system->host().root(); }
    static std::string drive(char letter) { return s_system->drive(letter); }

    // Runs the command line in process, with the context's output and error streams captured into
    // the Result instead of the console.
    static Result quorlin(const std::vector<std::string>& args) {
        std::ostringstream out;
        std::ostringstream err;
        Cli::CommandContext context{out, err};
        Result result;
        result.exit = Cli::runCommandLine(args, context);
        result.out = out.str();
        result.err = err.str();
        return result;
    }

    // A 64 MB FAT32 container with the fixture's password; a failure says why.
    Result create(const std::string& file, int cipher, bool fill = false) {
        std::vector<std::string> args = {"create",
                                         file,
                                         "--size",
                                         "64",
                                         "--fs",
                                         "FAT32",
                                         "--cipher",
                                         std::to_string(cipher),
                                         "--password-file",
                                         m_passwordFile};
        if (!fill)
            args.push_back("--no-fill");
        Result result = quorlin(args);
        // EXPECT rather than ASSERT because gtest's fatal assertions work only in functions
        // returning void; callers that need the container assert on the returned exit.
        EXPECT_EQ(result.exit, 0) << result.err << s_system->host().logText();
        return result;
    }

    Result mount(const std::string& file, char letter, const std::string& passwordFile) {
        return quorlin(
            {"mount", file, "--letter", std::string(1, letter), "--password-file", passwordFile});
    }

    static inline CSystemInstance* s_system = nullptr;
    static inline bool s_booted = false;
    std::string m_passwordFile;
    std::string m_wrongFile;
};

} // namespace CliTests
