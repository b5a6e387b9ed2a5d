// tOptions against the registry layout, byte for byte, in both directions.
#include "SettingsFixture.h"

#include "settings/PathListValue.h"

#include <fstream>
#include <optional>
#include <sstream>

using QuorlinCore::tOptions;
using namespace CoreTests;

namespace {

// The two records start disabled, with virtual keys 0x55 and 0x47 and modifiers 5, the defaults a
// load keeps when nothing usable is stored.
tOptions withHotKeys() {
    tOptions options;
    options.protectContainers = false;
    options.addHotKey("HK_UnmountAll", {}, 0x55, 5);
    options.addHotKey("HK_UnmountAllForcibly", {}, 0x47, 5);
    return options;
}

std::string readText(const std::string& path) {
    // A missing file gives an empty string.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

class Settings : public SettingsFixture {
protected:
    std::string storePath() const { return m_root + "/config/quorlin/user.reg"; }
    // Does nothing when the section's key cannot be opened.
    static void deleteValue(const std::string& section, const std::string& name) {
        HKEY key = nullptr;
        const std::string path = "Software\\Morvane software\\Quorlin\\" + section;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, &key) !=
            ERROR_SUCCESS)
            return;
        RegDeleteValueA(key, name.c_str());
        RegCloseKey(key);
    }
    // Little-endian, as REG_DWORD is stored: 0x00000102 gives {2, 1, 0, 0}.
    static std::vector<BYTE> dwordBytes(DWORD value) {
        return {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
    }
};

TEST_F(Settings, ANewObjectHasTheDefaultsAndLoadingNothingKeepsThemExceptThePeriod) {
    tOptions options = withHotKeys();
    options.protectContainers = true;
    EXPECT_TRUE(options.minimizeOnClose);
    EXPECT_FALSE(options.runAtWindowsStart);
    EXPECT_FALSE(options.autoAddFavorite || options.allowSecretKeyFiles ||
                 options.allowWeakPasswords || options.autoUnmount);
    EXPECT_TRUE(options.scanFlashDrive);
    EXPECT_EQ(options.autoUnmountIdlePeriod, 0);
    EXPECT_EQ(options.language, "English");

    // With nothing stored, load changes only the idle period, from 0 to 15; every other field
    // keeps its prior value.
    options.load();
    EXPECT_TRUE(options.minimizeOnClose);
    EXPECT_TRUE(options.protectContainers);
    EXPECT_TRUE(options.scanFlashDrive);
    EXPECT_FALSE(options.autoUnmount);
    EXPECT_EQ(options.autoUnmountIdlePeriod, 15); // the period's reading default
    EXPECT_EQ(options.language, "English");
    EXPECT_TRUE(options.favorites.empty());
    EXPECT_TRUE(options.startups.empty());
    EXPECT_FALSE(options.findHotKey("HK_UnmountAll")->enabled);
    EXPECT_EQ(options.findHotKey("HK_UnmountAll")->virtualKey, 0x55);
}

TEST_F(Settings, SaveWritesEveryValueInItsStoredForm) {
    tOptions options = withHotKeys();
    options.minimizeOnClose = false;
    options.autoAddFavorite = true;
    options.allowWeakPasswords = true;
    options.autoUnmount = true;
    options.autoUnmountIdlePeriod = 42;
    options.unmountOnSleep = true;
    options.language = "Deutsch.lng";
    options.favorites = {"/data/a.qvc", "/data/B.qvc"};
    options.startups = {};
    auto unmountAll = options.findHotKey("HK_UnmountAll");
    unmountAll->enabled = true;
    unmountAll->virtualKey = 0x0155;
    unmountAll->modifiers = 0x0A02;
    options.save();

    struct Expected {
        const char* section;
        const char* name;
        DWORD type;
        std::vector<BYTE> data;
    };
    // Flags are four little-endian bytes, text carries its terminator, and path lists are joined
    // with byte 1 and ended with 0. An empty list is a single 0. A hot key is enabled, a zero
    // byte, then key and modifiers little-endian: 0x0155 gives 0x55, 0x01 and 0x0A02 gives 0x02,
    // 0x0A.
    const Expected expected[] = {
        {"General", "MinimizeOnClose", REG_DWORD, {0, 0, 0, 0}},
        {"General", "AutoAddFavorite", REG_DWORD, {1, 0, 0, 0}},
        {"General", "ProtectContainers", REG_DWORD, {0, 0, 0, 0}},
        {"General", "AllowSecretKeyFiles", REG_DWORD, {0, 0, 0, 0}},
        {"General", "AllowWeakPasswords", REG_DWORD, {1, 0, 0, 0}},
        {"General", "AutoUnmount", REG_DWORD, {1, 0, 0, 0}},
        {"General", "ScanFlashDrive", REG_DWORD, {1, 0, 0, 0}},
        {"General", "UnmountOnLock", REG_DWORD, {0, 0, 0, 0}},
        {"General", "UnmountOnSleep", REG_DWORD, {1, 0, 0, 0}},
        {"General", "AutoUnmountIdlePeriod", REG_DWORD, {42, 0, 0, 0}},
        {"General", "Language", REG_SZ, bytes(std::string("Deutsch.lng") + '\0')},
        {"General", "Favorites", REG_BINARY,
         bytes(std::string("/data/a.qvc\x01/data/B.qvc") + '\0')},
        {"General", "Startups", REG_BINARY, {0}},
        {"HotKeys", "HK_UnmountAll", REG_BINARY, {1, 0, 0x55, 0x01, 0x02, 0x0A}},
        {"HotKeys", "HK_UnmountAllForcibly", REG_BINARY, {0, 0, 0x47, 0, 5, 0}},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        DWORD type = 0;
        std::vector<BYTE> data;
        ASSERT_TRUE(rawValue(e.section, e.name, type, data));
        EXPECT_EQ(type, e.type);
        EXPECT_EQ(data, e.data);
    }
}

// Settings written before unmounting on lock and sleep existed read both as off.
TEST_F(Settings, UnmountOnLockAndSleepAreNewValuesOffWhenAbsent) {
    struct Case {
        const char* what;
        std::optional<DWORD> lock;
        std::optional<DWORD> sleep;
        bool onLock;
        bool onSleep;
    };
    // The last case stores 2 and 7, which read false like any flag that is not exactly 1.
    const Case cases[] = {
        {"absent", std::nullopt, std::nullopt, false, false},
        {"lock only", 1, 0, true, false},
        {"sleep only", 0, 1, false, true},
        {"both", 1, 1, true, true},
        {"not a flag", 2, 7, false, false}, // as every other flag reads
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        deleteValue("General", "UnmountOnLock");
        deleteValue("General", "UnmountOnSleep");
        if (c.lock)
            writeRaw("General", "UnmountOnLock", REG_DWORD, dwordBytes(*c.lock));
        if (c.sleep)
            writeRaw("General", "UnmountOnSleep", REG_DWORD, dwordBytes(*c.sleep));
        tOptions options = withHotKeys();
        // Both are preset true, so a load that left either untouched would show up as true.
        options.unmountOnLock = options.unmountOnSleep = true; // loading must set both
        options.load();
        EXPECT_EQ(options.unmountOnLock, c.onLock);
        EXPECT_EQ(options.unmountOnSleep, c.onSleep);
    }
}

struct PathListCase {
    const char* what;
    // An empty vector means no value is written at all.
    std::vector<BYTE> stored; // empty: no value at all
    std::vector<std::string> loaded;
};

TEST_F(Settings, FavoritesAndStartupsLoadFromTheirStoredBytes) {
    // Decoding stops at the first zero, and bytes after it are ignored. Runs of 1 and ones at
    // either end make no empty entries, and a list with no final zero is read to its end.
    const PathListCase cases[] = {
        {"no value", {}, {}},
        {"a single zero byte", {0}, {}},
        {"one path", bytes(std::string("/a.qvc") + '\0'), {"/a.qvc"}},
        {"two paths", bytes(std::string("/a.qvc\x01/b c.qvc") + '\0'), {"/a.qvc", "/b c.qvc"}},
        {"a run of separators counts as one",
         bytes(std::string("/a.qvc\x01\x01\x01/b.qvc") + '\0'),
         {"/a.qvc", "/b.qvc"}},
        {"separators at both ends", bytes(std::string("\x01/a.qvc\x01") + '\0'), {"/a.qvc"}},
        {"only separators", bytes(std::string("\x01\x01") + '\0'), {}},
        {"bytes after the zero are not read",
         bytes(std::string("/a.qvc") + '\0' + "\x01/b"),
         {"/a.qvc"}},
        {"no zero at the end", bytes("/a.qvc\x01/b.qvc"), {"/a.qvc", "/b.qvc"}},
        {"UTF-8 names stay bytes",
         bytes(std::string("/d\xC3\xA9j\xC3\xA0.qvc") + '\0'),
         {"/d\xC3\xA9j\xC3\xA0.qvc"}},
    };
    for (const PathListCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty store, so "no value" really finds none.
        TearDown();
        SetUp();
        if (!c.stored.empty()) {
            writeRaw("General", "Favorites", REG_BINARY, c.stored);
            writeRaw("General", "Startups", REG_BINARY, c.stored);
        }
        tOptions options = withHotKeys();
        // A stale entry is set so that load must replace the list even when nothing is stored.
        options.favorites = {"/stale.qvc"};
        options.load();
        EXPECT_EQ(options.favorites, c.loaded);
        EXPECT_EQ(options.startups, c.loaded);
    }
}

TEST_F(Settings, PathListsEncodeJoinedWithOneAndEndedWithZero) {
    // An empty list still encodes as one zero byte, matching what save wrote for Startups.
    EXPECT_EQ(QuorlinCore::encodePathList({}), std::vector<uint8_t>{0});
    EXPECT_EQ(QuorlinCore::encodePathList({"/x"}), (std::vector<uint8_t>{'/', 'x', 0}));
    EXPECT_EQ(QuorlinCore::encodePathList({"/x", "/y"}),
              (std::vector<uint8_t>{'/', 'x', 1, '/', 'y', 0}));
}

struct HotKeyCase {
    const char* what;
    std::vector<BYTE> stored;
    bool enabled;
    uint16_t key;
    uint16_t modifiers;
};

TEST_F(Settings, HotKeyValuesShorterThanSixBytesCountAsAbsent) {
    // The key is byte 2 plus byte 3 times 256: 0x41, 0x02 gives 0x0241. Byte 1 is ignored, and
    // bytes past six are unused. Fewer than six bytes leave the record at its defaults: disabled,
    // 0x55, 5.
    const HotKeyCase cases[] = {
        {"six bytes", {1, 0, 0x41, 0, 3, 0}, true, 0x41, 3},
        {"reserved byte ignored", {1, 0xEE, 0x41, 0x02, 0x08, 0x01}, true, 0x0241, 0x0108},
        {"disabled", {0, 0, 0x42, 0, 1, 0}, false, 0x42, 1},
        {"longer: first six used", {1, 0, 0x43, 0, 2, 0, 0xFF, 0xFF}, true, 0x43, 2},
        {"five bytes: the record keeps its defaults", {1, 0, 0x44, 0, 2}, false, 0x55, 5},
        {"one byte", {1}, false, 0x55, 5},
        {"empty", {}, false, 0x55, 5},
    };
    for (const HotKeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        writeRaw("HotKeys", "HK_UnmountAll", REG_BINARY, c.stored);
        tOptions options = withHotKeys();
        options.load();
        const auto hotKey = options.findHotKey("HK_UnmountAll");
        EXPECT_EQ(hotKey->enabled, c.enabled);
        EXPECT_EQ(hotKey->virtualKey, c.key);
        EXPECT_EQ(hotKey->modifiers, c.modifiers);
        // load always leaves atom 0, whatever was stored.
        EXPECT_EQ(hotKey->atom, 0);
    }
}

TEST_F(Settings, OnlyTheValueOneReadsAsTrue) {
    struct Case {
        std::vector<BYTE> stored;
        bool expected;
    };
    // {1, 0, 0, 1} is 0x01000001, not 1, so it reads false.
    const Case cases[] = {
        {{1, 0, 0, 0}, true},  {{0, 0, 0, 0}, false},
        {{2, 0, 0, 0}, false}, {{0xFF, 0xFF, 0xFF, 0xFF}, false},
        {{1, 0, 0, 1}, false},
    };
    for (const Case& c : cases) {
        // No reset between cases: each write replaces the previous value.
        writeRaw("General", "AutoUnmount", REG_DWORD, c.stored);
        writeRaw("General", "MinimizeOnClose", REG_DWORD, c.stored);
        tOptions options = withHotKeys();
        options.load();
        EXPECT_EQ(options.autoUnmount, c.expected);
        EXPECT_EQ(options.minimizeOnClose, c.expected);
    }
    // A value of another type is as good as missing: the default holds.
    writeRaw("General", "MinimizeOnClose", REG_SZ, bytes(std::string("1") + '\0'));
    tOptions options = withHotKeys();
    options.load();
    EXPECT_TRUE(options.minimizeOnClose);
}

TEST_F(Settings, EverySavedValueLoadsBackTheSame) {
    tOptions saved = withHotKeys();
    saved.minimizeOnClose = false;
    saved.autoAddFavorite = true;
    saved.allowSecretKeyFiles = true;
    saved.allowWeakPasswords = true;
    saved.autoUnmount = true;
    saved.scanFlashDrive = false;
    // A negative period is stored as a DWORD and reads back as -3 unchanged.
    saved.autoUnmountIdlePeriod = -3;
    saved.language = "";
    // Paths that differ only in case stay two entries through a save and a load.
    saved.favorites = {"/home/me/a.qvc", "/home/me/A.qvc", "/media/usb/with space.qvc"};
    saved.startups = {"/home/me/a.qvc"};
    saved.findHotKey("HK_UnmountAllForcibly")->enabled = true;
    saved.findHotKey("HK_UnmountAllForcibly")->modifiers = 0xFFFF;
    saved.save();

    tOptions loaded = withHotKeys();
    loaded.load();
    EXPECT_EQ(loaded.minimizeOnClose, saved.minimizeOnClose);
    EXPECT_EQ(loaded.autoAddFavorite, saved.autoAddFavorite);
    EXPECT_EQ(loaded.allowSecretKeyFiles, saved.allowSecretKeyFiles);
    EXPECT_EQ(loaded.allowWeakPasswords, saved.allowWeakPasswords);
    EXPECT_EQ(loaded.autoUnmount, saved.autoUnmount);
    EXPECT_EQ(loaded.scanFlashDrive, saved.scanFlashDrive);
    EXPECT_EQ(loaded.protectContainers, saved.protectContainers);
    EXPECT_EQ(loaded.autoUnmountIdlePeriod, -3);
    // An empty stored language is not replaced by the "English" default.
    EXPECT_EQ(loaded.language, ""); // stored empty is not missing
    EXPECT_EQ(loaded.favorites, saved.favorites);
    EXPECT_EQ(loaded.startups, saved.startups);
    EXPECT_TRUE(loaded.findHotKey("HK_UnmountAllForcibly")->enabled);
    EXPECT_EQ(loaded.findHotKey("HK_UnmountAllForcibly")->modifiers, 0xFFFF);
}

TEST_F(Settings, RunAtStartIsTheAutostartEntryWithTheMinimizeSwitch) {
    // Run at start is stored as an autostart desktop entry under config, not in the registry.
    const std::string entry = m_root + "/config/autostart/Quorlin.desktop";
    tOptions options = withHotKeys();
    options.programPath = "/opt/quorlin/bin/Quorlin";
    options.runAtWindowsStart = true;
    options.save();
    EXPECT_NE(readText(entry).find("\nExec=/opt/quorlin/bin/Quorlin -minimize\n"),
              std::string::npos)
        << readText(entry);

    tOptions loaded = withHotKeys();
    loaded.load();
    EXPECT_TRUE(loaded.runAtWindowsStart);

    // A path with a blank stays one argument of the desktop's command line.
    options.programPath = "/home/me/my apps/Quorlin";
    options.save();
    // A program path with a blank is quoted in the Exec line so it stays one argument.
    EXPECT_NE(readText(entry).find("Exec=\"/home/me/my apps/Quorlin\" -minimize"),
              std::string::npos)
        << readText(entry);

    options.runAtWindowsStart = false;
    options.save();
    // Turning the option off deletes the entry file.
    EXPECT_FALSE(std::filesystem::exists(entry));
    loaded.load();
    EXPECT_FALSE(loaded.runAtWindowsStart);

    // Any entry counts, whatever its command.
    std::filesystem::create_directories(m_root + "/config/autostart");
    std::ofstream(entry) << "[Desktop Entry]\nExec=/somewhere/else\n";
    loaded.load();
    // Load checks only whether the entry exists, so a foreign Exec line still reads as on.
    EXPECT_TRUE(loaded.runAtWindowsStart);
}

TEST_F(Settings, ListsCompareContainerPathsExactly) {
    tOptions options = withHotKeys();
    options.addFavorite("/data/Box.qvc");
    // Comparison is exact: differing case is a different path, and an exact duplicate is not
    // added.
    options.addFavorite("/data/box.qvc"); // another file on Linux
    options.addFavorite("/data/Box.qvc");
    EXPECT_EQ(options.favorites, (std::vector<std::string>{"/data/Box.qvc", "/data/box.qvc"}));
    EXPECT_TRUE(options.isFavorite("/data/box.qvc"));
    EXPECT_FALSE(options.isFavorite("/data/BOX.qvc"));
    options.addStartup("/data/s.qvc");
    options.addStartup("/data/s.qvc");
    EXPECT_EQ(options.startups.size(), 1u);

    options.removeFavorite(0);
    EXPECT_EQ(options.favorites, std::vector<std::string>{"/data/box.qvc"});
    // An out-of-range index is ignored.
    options.removeFavorite(5); // out of range: nothing
    EXPECT_EQ(options.favorites.size(), 1u);
    options.clearFavorites();
    EXPECT_TRUE(options.favorites.empty());
}

TEST_F(Settings, CopiesShareTheHotKeyRecords) {
    tOptions options = withHotKeys();
    tOptions copy = options;
    // A copy's record changes the original's too, and an unknown name gives nullptr.
    copy.findHotKey("HK_UnmountAll")->enabled = true;
    EXPECT_TRUE(options.findHotKey("HK_UnmountAll")->enabled);
    EXPECT_EQ(options.findHotKey("HK_Missing"), nullptr);
}
