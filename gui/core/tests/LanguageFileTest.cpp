// The languages a "lang" folder offers, and the shipped German file: read as the program reads
// it, every printf format keeps the English conversions in order (Qt's %1.. arguments all), and
// menu texts keep their accelerator marks and trailing dots.
#include "language/LanguageTable.h"
#include "model/LanguageList.h"
#include "model/TranslatedFormat.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>

namespace fs = std::filesystem;

TEST(LanguageFolder, ListsFilesWithEnglishFirstAndTheRestInByteOrder) {
    const struct {
        const char* name;
        std::vector<std::string> files;
        std::vector<std::string> folders;
        std::vector<std::string> expected;
    } cases[] = {
        {"empty", {}, {}, {}},
        {"English alone", {"English"}, {}, {"English"}},
        {"without English", {"German", "Dutch"}, {}, {"Dutch", "German"}},
        {"English moves to the front",
         {"Afrikaans", "English", "German"},
         {},
         {"English", "Afrikaans", "German"}},
        {"extensions stay part of the name",
         {"Deutsch.lng", "English.txt"},
         {},
         {"Deutsch.lng", "English.txt"}},
        {"case matters", {"english", "German"}, {}, {"German", "english"}},
        {"folders are no languages", {"German"}, {"English", "French"}, {"German"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TempDir folder("quorlin-lang");
        for (const std::string& file : c.files)
            std::ofstream(folder.file(file)) << "Quit=Beenden\n";
        for (const std::string& sub : c.folders)
            folder.subdir(sub + "/German");
        EXPECT_EQ(QuorlinCore::listLanguages(folder.path().string()), c.expected);
    }
    EXPECT_TRUE(QuorlinCore::listLanguages("/nonexistent/quorlin/lang").empty());
}

namespace {

// The entries of a language file in file order, read by the same rules as the program, so a
// test can walk them; the table itself is checked against this reading below.
std::vector<std::pair<std::string, std::string>> entriesOf(const std::string& path) {
    std::vector<std::pair<std::string, std::string>> entries;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    auto replaceAll = [](std::string& text, const std::string& from, const std::string& to) {
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
            text.replace(at, from.size(), to), at += to.size();
    };
    while (std::getline(in, line)) {
        replaceAll(line, "\\r", "\r");
        replaceAll(line, "\\n", "\n");
        line.erase(line.find_last_not_of(" \t\r\n\v\f") + 1);
        const size_t equals = line.find('=');
        if (!line.empty() && equals != std::string::npos)
            entries.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
    return entries;
}

int accelerators(const std::string& text) {
    int count = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '&') {
            if (text[i + 1] != '&')
                ++count;
            ++i;
        }
    }
    return count;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Qt's numbered arguments ("%1", "%2") of a text, sorted.
std::vector<std::string> argumentsOf(const std::string& text) {
    std::vector<std::string> arguments;
    for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 1)) {
        if (at + 1 < text.size() && text[at + 1] >= '1' && text[at + 1] <= '9')
            arguments.push_back(text.substr(at, 2));
    }
    std::sort(arguments.begin(), arguments.end());
    return arguments;
}

// The file-name patterns of a file dialog's filter text: "(*.qvc)", "(*)".
std::vector<std::string> patternsOf(const std::string& text) {
    std::vector<std::string> patterns;
    for (size_t at = text.find("(*"); at != std::string::npos; at = text.find("(*", at + 1))
        patterns.push_back(text.substr(at, text.find(')', at) - at));
    return patterns;
}

} // namespace

TEST(GermanFile, EveryEntryIsReadOnceAndKeepsFormatsAcceleratorsAndDots) {
    const std::string path = QUORLIN_LANG_SOURCE_DIR "/German";
    PelkUtilities::LanguageTable table;
    ASSERT_TRUE(table.load(path.c_str()));
    const auto entries = entriesOf(path);
    ASSERT_GT(entries.size(), 100u);
    EXPECT_EQ(table.size(), entries.size()) << "a key stands twice: the later one wins";

    for (const auto& [english, german] : entries) {
        SCOPED_TRACE(english);
        // A repeated key or a misread line shows as a different value in the program's table.
        EXPECT_STREQ(table.lookup(english.c_str()), german.c_str());
        EXPECT_FALSE(german.empty());
        if (argumentsOf(english).empty())
            EXPECT_EQ(QuorlinCore::conversionsOf(german), QuorlinCore::conversionsOf(english));
        else // Qt's numbered arguments may move in a sentence, none may go or come
            EXPECT_EQ(argumentsOf(german), argumentsOf(english));
        EXPECT_EQ(accelerators(german), accelerators(english));
        EXPECT_EQ(endsWith(german, "..."), endsWith(english, "...")) << german;
        EXPECT_EQ(english.find('\t') == std::string::npos, german.find('\t') == std::string::npos);
        EXPECT_EQ(patternsOf(german), patternsOf(english)) << "file patterns stay as they are";
        EXPECT_EQ(std::count(german.begin(), german.end(), '\n'),
                  std::count(english.begin(), english.end(), '\n'));
    }
}

namespace {

// The language setting names a file inside the folder and nothing else.
TEST(LanguageFile, NamesStayInsideTheFolder) {
    for (const char* name : {"../../dev/zero", "/etc/passwd", "..", ".", ".hidden", "de/x", ""})
        EXPECT_EQ(QuorlinCore::languageFile("/opt/quorlin/lang", name), "") << name;
    EXPECT_EQ(QuorlinCore::languageFile("/opt/quorlin/lang", "Deutsch"),
              "/opt/quorlin/lang/Deutsch");
}

} // namespace
