// The widget-free pieces of the main window: sizes, the command line, translated formats.
#include "PelkUtilities/Translate.h"
#include "app/tInfo.h"
#include "model/FormatSize.h"
#include "model/MountedDisks.h"
#include "model/TranslatedFormat.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

using namespace QuorlinCore;

// Sizes up to 1024 stay in bytes, and each boundary value belongs to the lower unit, so 1048576
// reads "1024.00 KB" rather than "1.00 MB". 4294967295 is one byte short of 4 GB, yet it prints
// "4.00 GB" because two decimals round it up.
TEST(FormatSize, EachRangeHasItsUnitAndTheBoundariesFallBelow) {
    const struct {
        int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},
        {1024, "1024 bytes"},
        {1025, "1.00 KB"},
        {1536, "1.50 KB"},
        {1048576, "1024.00 KB"},
        {1048577, "1.00 MB"},
        {1073741824, "1024.00 MB"},
        {1073741825, "1.00 GB"},
        {4294967295ll, "4.00 GB"},
        {4294967296ll, "4.00 GB"},
        {68719476736ll, "64.00 GB"},
        {-1, "-1 bytes"},
        {-4294967296ll, "0 bytes"}, // the low 32 bits of a negative count
    };
    // The byte count goes into the failure message, so a broken row can be told apart from the
    // others.
    for (const auto& c : cases)
        EXPECT_EQ(formatSize(c.bytes), c.text) << c.bytes;
}

// Only "-name" or "/name" with the exact case is a switch. "/Minimize" counts as an absolute path,
// and "minimize" as a relative one. Near misses such as "-minimized", a lone "-" and "" are
// dropped completely. Paths are normalised, so "./x/../c.qvc" becomes here + "/c.qvc".
TEST(CommandLine, SwitchesTakeAHyphenOrASlashAndExactNames) {
    // Relative containers resolve against the process's working directory, so the expected values
    // are built from it at run time.
    const std::string here = std::filesystem::current_path().string();
    const struct {
        std::vector<std::string> arguments;
        bool minimize;
        bool sleep;
        std::vector<std::string> containers;
    } cases[] = {
        {{}, false, false, {}},
        {{"-minimize"}, true, false, {}},
        {{"/minimize"}, true, false, {}},
        {{"-Minimize"}, false, false, {}},
        {{"--minimize"}, false, false, {}},
        {{"minimize"}, false, false, {here + "/minimize"}},
        {{"-sleep", "/minimize"}, true, true, {}},
        {{"-minimized", "-sleepy", "-", ""}, false, false, {}},
        // Containers from a file manager: absolute as given, relative ones made absolute.
        {{"/home/me/file.qvc", "-sleep"}, false, true, {"/home/me/file.qvc"}},
        {{"/Minimize"}, false, false, {"/Minimize"}},
        {{"a b.qvc", "./x/../c.qvc", "/d//e.qvc"},
         false,
         false,
         {here + "/a b.qvc", here + "/c.qvc", "/d/e.qvc"}},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh tInfo, so flags from one row cannot leak into the next.
        tInfo info;
        info.parse(c.arguments);
        EXPECT_EQ(info.minimize, c.minimize) << testing::PrintToString(c.arguments);
        EXPECT_EQ(info.sleep, c.sleep) << testing::PrintToString(c.arguments);
        EXPECT_EQ(info.containers, c.containers) << testing::PrintToString(c.arguments);
    }
}

// A translation is used only if its sequence of conversions matches the English one. "%s %s%n" and
// "%d%%" are rejected, while different wording and line breaks around the same three %s are
// accepted.
TEST(TranslatedFormat, ATranslationWithOtherConversionsFallsBackToEnglish) {
    const std::map<std::string, std::string> table = {
        {"Containers mounted: %d", "Eingebundene Container: %d"},
        {"Are you sure to unmount disk %s?", "Datenträger %s wirklich trennen? %s%n"},
        {"Disk %s is used. Do you want to forcibly unmount?", "%d%%"},
        {"Total space: %s\r\nUsed space: %s\r\nFree space: %s", "Gesamt %s, belegt %s, frei %s"},
    };
    // Missing entries translate to themselves. The second argument is left empty.
    PelkUtilities::setTranslator(
        [&](const std::string& english) {
            auto found = table.find(english);
            return found == table.end() ? english : found->second;
        },
        {});
    EXPECT_EQ(translatedFormat("Containers mounted: %d"), "Eingebundene Container: %d");
    EXPECT_EQ(translatedFormat("Are you sure to unmount disk %s?"),
              "Are you sure to unmount disk %s?");
    EXPECT_EQ(translatedFormat("Disk %s is used. Do you want to forcibly unmount?"),
              "Disk %s is used. Do you want to forcibly unmount?");
    EXPECT_EQ(translatedFormat("Total space: %s\r\nUsed space: %s\r\nFree space: %s"),
              "Gesamt %s, belegt %s, frei %s");
    EXPECT_EQ(mountedStatusText(3), "Eingebundene Container: 3");
    // With the translator cleared, zero containers gets its own sentence rather than "Containers
    // mounted: 0".
    PelkUtilities::setTranslator({}, {});
    EXPECT_EQ(mountedStatusText(0), "There are no mounted containers");
    // Flags, width, precision and length modifiers are kept. "%%" and literal text are dropped.
    EXPECT_EQ(conversionsOf("%5.2f%% of %-10s and %lld"), "%5.2f%-10s%lld");
}

// A favourite matches a disk only through an exact, case-sensitive string comparison of
// containerPath. diskIndex is the position in disks, so box is 1.
TEST(ContainerRows, FavouritesMatchTheirDiskExactlyAndLettersComeFromTheRoot) {
    tMountedRow ram;
    ram.disk = "R:\\";
    tMountedRow box;
    box.disk = "Q:\\";
    box.containerPath = "/data/Box.qvc";
    const std::vector<tMountedRow> disks = {ram, box};
    const auto rows = favoriteRows({"/data/Box.qvc", "/data/box.qvc", ""}, disks);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].diskIndex, 1);
    EXPECT_EQ(rows[0].status, "Mounted");
    EXPECT_EQ(rows[1].diskIndex, -1); // another file on Linux
    EXPECT_EQ(rows[1].status, "Unmounted");
    EXPECT_EQ(rows[2].diskIndex, -1); // a RAM disk's empty path is no favourite's
    // letterOf upper-cases a drive letter and returns 0 for paths without one.
    EXPECT_EQ(letterOf("Q:\\"), 'Q');
    EXPECT_EQ(letterOf("q:\\"), 'Q');
    EXPECT_EQ(letterOf("/media/quorlin/Q"), 0);
    EXPECT_EQ(letterOf(""), 0);
}
