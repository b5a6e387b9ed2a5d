// Password sources other than the terminal: a file's first line and standard input.
#include "PasswordInput.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <unistd.h>

namespace {

TEST(PasswordInput, AFilesFirstLineWithoutItsLineEnd) {
    const TestSupport::TempDir dir("quorlin-password");
    const std::string path = dir.file("pw");
    struct Case {
        const char* content;
        const char* password;
    };
    const Case cases[] = {{"secret\n", "secret"},
                          {"secret\r\nsecond line\n", "secret"},
                          {"no line end", "no line end"},
                          {" spaces kept \n", " spaces kept "}};
    for (const Case& c : cases) {
        std::ofstream(path, std::ios::binary) << c.content;
        std::string password, error;
        EXPECT_TRUE(Cli::readPassword({path, false}, "", false, password, error));
        EXPECT_EQ(password, c.password);
    }
    std::filesystem::remove(path);
    std::string password, error;
    EXPECT_FALSE(Cli::readPassword({path, false}, "", false, password, error));
    EXPECT_NE(error.find("cannot read the password file"), std::string::npos);
}

// Puts text on standard input for one call.
class StandardInput final {
public:
    explicit StandardInput(const std::string& text) : m_saved(dup(STDIN_FILENO)) {
        int pipeEnds[2];
        EXPECT_EQ(pipe(pipeEnds), 0);
        EXPECT_EQ(write(pipeEnds[1], text.data(), text.size()), ssize_t(text.size()));
        close(pipeEnds[1]);
        dup2(pipeEnds[0], STDIN_FILENO);
        close(pipeEnds[0]);
    }
    ~StandardInput() {
        dup2(m_saved, STDIN_FILENO);
        close(m_saved);
    }

private:
    int m_saved;
};

TEST(PasswordInput, StandardInputsFirstLine) {
    {
        StandardInput input("from stdin\r\nnext\n");
        std::string password, error;
        EXPECT_TRUE(Cli::readPassword({"", true}, "", true, password, error));
        EXPECT_EQ(password, "from stdin");
    }
    {
        StandardInput input("");
        std::string password, error;
        EXPECT_FALSE(Cli::readPassword({"", true}, "", false, password, error));
        EXPECT_EQ(error, "no password on standard input");
    }
}

} // namespace

namespace {

// The longest password a container takes is accepted, one byte more is refused with the limit,
// from a file and from standard input alike.
TEST(PasswordInput, LongerThanAContainerTakesIsRefusedWithTheLimit) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("pw-long-" + std::to_string(getpid()))).string();
    for (const size_t length : {size_t(4095), size_t(4096), size_t(10000)}) {
        SCOPED_TRACE(length);
        const std::string text(length, 'p');
        std::ofstream(path, std::ios::binary) << text << "\n";
        std::string fromFile, error;
        const bool accepted = length <= 4095;
        EXPECT_EQ(Cli::readPassword({path, false}, "", false, fromFile, error), accepted);
        EXPECT_EQ(error.empty(), accepted) << error;
        if (!accepted) {
            EXPECT_NE(error.find("4095 bytes"), std::string::npos) << error;
        }
        StandardInput input(text + "\n");
        std::string fromStdin;
        error.clear();
        EXPECT_EQ(Cli::readPassword({"", true}, "", false, fromStdin, error), accepted);
    }
    std::filesystem::remove(path);
}

// A new password follows the rule the desktop program's dialogs share.
TEST(PasswordInput, NewPasswordsFollowTheWizardsRules) {
    struct Case {
        const char* password;
        int cipher;
        bool allowWeak;
        const char* problem; // part of it; empty: accepted
    };
    const Case cases[] = {
        {"", 1, false, "can not be empty"},
        {"", 1, true, "can not be empty"},
        {"", 0, false, ""}, // no cipher, no password
        {"seven77", 1, false, "8 characters long"},
        {"seven77", 1, true, ""},
        {"eight888", 1, false, ""},
        // Characters, not bytes: seven accented letters are 14 bytes but still too short.
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 1, false, "8 characters long"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 1, false, ""},
        {"a long passphrase", 5, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.password + "' cipher " + std::to_string(c.cipher));
        const std::string problem = Cli::newPasswordProblem(c.password, c.cipher, c.allowWeak);
        if (*c.problem == '\0')
            EXPECT_EQ(problem, "");
        else
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
}

} // namespace

namespace {

// A source without line ends is read only to one byte past the limit: /dev/zero as the
// password file and an endless standard input both end with the limit, not with the memory.
TEST(PasswordInput, EndlessSourcesStopAtTheLimit) {
    std::string password, error;
    EXPECT_FALSE(Cli::readPassword({"/dev/zero", false}, "", false, password, error));
    EXPECT_NE(error.find("4095 bytes"), std::string::npos) << error;

    int pipeFds[2];
    ASSERT_EQ(0, ::pipe(pipeFds));
    const int saved = ::dup(STDIN_FILENO);
    ::dup2(pipeFds[0], STDIN_FILENO);
    ::close(pipeFds[0]);
    const std::string block(60000, 'x'); // fits the pipe: the writer never waits
    ASSERT_EQ(ssize_t(block.size()), ::write(pipeFds[1], block.data(), block.size()));
    error.clear();
    EXPECT_FALSE(Cli::readPassword({"", true}, "", false, password, error));
    EXPECT_NE(error.find("4095 bytes"), std::string::npos) << error;
    // What lies past the limit is left unread.
    ::fcntl(STDIN_FILENO, F_SETFL, O_NONBLOCK);
    char rest[65536];
    EXPECT_GT(::read(STDIN_FILENO, rest, sizeof rest), 50000);
    ::close(pipeFds[1]);
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
}

} // namespace
