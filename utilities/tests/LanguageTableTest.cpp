// The language file format, one small fixture file per case.
#include "language/LanguageTable.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using PelkUtilities::LanguageTable;

// A language file written into the test's own directory.
class LanguageFiles {
public:
    // Binary mode passes CR LF and any other bytes to the loader unchanged. The ofstream temporary
    // is flushed and closed at the end of the statement, before the path is returned. Writing the
    // same name again overwrites the earlier file.
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string path = m_dir.file(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

private:
    TestSupport::TempDir m_dir{"quorlin-lang"};
};

// found pairs keys with their expected translations. Each text in missing must come back from
// lookup as the same pointer that was passed in.
struct FileCase {
    const char* name;
    std::string bytes;
    std::vector<std::pair<std::string, std::string>> found; // key -> translation
    std::vector<std::string> missing;                       // texts that are no key
};

// A null lookup result becomes "<null>" so it can be compared with a std::string.
std::string value(const LanguageTable& table, const std::string& key) {
    const char* result = table.lookup(key.c_str());
    return result == nullptr ? "<null>" : result;
}

// With "long=" in front, this makes a 10205-byte line, above the 10000-byte limit named in the
// case below.
const std::string kLongValue(10200, 'x');

// In the long case, the first 9999-byte piece holds "long=" and 9994 x's. The remaining 206 x's
// have no equals sign, so they are skipped, and "tail" on the next line is still read.
const std::vector<FileCase> kFiles = {
    {"plain entries and CR LF line ends",
     "Open=Ouvrir\r\nClose=Fermer\r\n",
     {{"Open", "Ouvrir"}, {"Close", "Fermer"}},
     {"Open\r", "Ouvrir"}},
    {"escapes become line breaks; one at the very end is lost",
     "Two lines=first\\nsecond\nReturn=a\\rb\nEnds=word\\n\n",
     {{"Two lines", "first\nsecond"}, {"Return", "a\rb"}, {"Ends", "word"}},
     {}},
    {"trailing white space goes, leading stays",
     "Key= value \t \nTabbed\t=x\n",
     {{"Key", " value"}, {"Tabbed\t", "x"}},
     {"Tabbed"}},
    {"blanks around the equals sign belong to key and value",
     "Save as = Enregistrer\n",
     {{"Save as ", " Enregistrer"}},
     {"Save as"}},
    {"the first equals sign splits; later ones stay in the value",
     "a=b=c\n=empty key\n",
     {{"a", "b=c"}, {"", "<null>"}},
     {"a=b"}},
    {"lines without an equals sign and empty lines are skipped",
     "[Section]\n\n   \nno equals here\nOK=D'accord\n",
     {{"OK", "D'accord"}},
     {"[Section]", "no equals here"}},
    {"a later key wins", "Yes=Oui\nYes=Si\n", {{"Yes", "Si"}}, {}},
    {"a line of 10000 bytes or more is read in pieces of 9999",
     "long=" + kLongValue + "\n" + "tail=end\n",
     {{"long", std::string(9999 - 5, 'x')}, {"tail", "end"}},
     {}},
    {"bytes are taken as they are",
     "Gr\xc3\xbc\xc3\x9f"
     "e=Hallo\n",
     {{"Gr\xc3\xbc\xc3\x9f"
       "e",
       "Hallo"}},
     {"Grusse"}},
};

// Every case loads into a fresh table from a rewritten "case.lng". The missing texts are compared
// as pointers, not as strings.
TEST(LanguageTable, FileFormat) {
    LanguageFiles dir;
    for (const FileCase& c : kFiles) {
        SCOPED_TRACE(c.name);
        LanguageTable table;
        ASSERT_TRUE(table.load(dir.write("case.lng", c.bytes).c_str()));
        for (const auto& [key, translation] : c.found) {
            if (key.empty())
                continue; // an empty text is never looked up
            EXPECT_EQ(value(table, key), translation) << "key '" << key << "'";
        }
        for (const std::string& text : c.missing)
            EXPECT_EQ(table.lookup(text.c_str()), text.c_str()) << "text '" << text << "'";
    }
}

// lookup has three outcomes: null for a null or empty text, the caller's own pointer for an
// unknown text, and the stored translation for a key.
TEST(LanguageTable, LookupResults) {
    LanguageFiles dir;
    LanguageTable table;
    ASSERT_TRUE(table.load(dir.write("a.lng", "Open=Ouvrir\n=vide\n").c_str()));
    EXPECT_EQ(table.lookup(""), nullptr)
        << "an empty text has no translation, even with an empty key";
    EXPECT_EQ(table.lookup(nullptr), nullptr);
    const char* notAKey = "Unknown";
    EXPECT_EQ(table.lookup(notAKey), notAKey) << "the very same pointer comes back";
    EXPECT_STREQ(table.lookup("Open"), "Ouvrir");
}

// A second load adds entries and overrides any key it repeats. A failed load keeps the two entries
// already there, and clear leaves no keys at all.
TEST(LanguageTable, LoadsAddUpAndMissingFilesChangeNothing) {
    LanguageFiles dir;
    LanguageTable table;
    ASSERT_TRUE(table.load(dir.write("1.lng", "Open=Ouvrir\nClose=Fermer\n").c_str()));
    ASSERT_TRUE(table.load(dir.write("2.lng", "Close=Clore\n").c_str()));
    EXPECT_STREQ(table.lookup("Open"), "Ouvrir");
    EXPECT_STREQ(table.lookup("Close"), "Clore");

    // Appending ".missing" to the path of a file just written gives a path in the test directory
    // that does not exist.
    EXPECT_FALSE(table.load((dir.write("x", "") + ".missing").c_str()));
    EXPECT_EQ(table.size(), 2u);
    EXPECT_STREQ(table.lookup("Open"), "Ouvrir");

    table.clear();
    const char* open = "Open";
    EXPECT_EQ(table.lookup(open), open);
}

} // namespace

namespace {

// A language file that is not a regular file, or far too large, is refused at once: a named
// pipe or a device would otherwise hold the program on its splash screen.
TEST(LanguageTable, OnlyRegularFilesOfBoundedSize) {
    LanguageFiles dir;
    const std::string pipe = dir.write("pipe", "") + ".fifo";
    ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
    // One byte over the limit, so the size check itself is what refuses it.
    const std::string big = dir.write("big", std::string(LanguageTable::kMaxFileBytes + 1, 'x'));
    LanguageTable table;
    // The cases are a FIFO, a character device, an oversized regular file and a directory. Each
    // must fail, and none may add an entry.
    for (const std::string& path : {pipe, std::string("/dev/zero"), big, std::string("/")})
        EXPECT_FALSE(table.load(path.c_str())) << path;
    EXPECT_EQ(table.size(), 0u);
}

} // namespace
