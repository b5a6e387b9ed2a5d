// Password sources other than the terminal: a file's first line and standard input.
#include "PasswordInput.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

TEST(PasswordInput, AFilesFirstLineWithoutItsLineEnd) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("pw-" + std::to_string(getpid()))).string();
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
