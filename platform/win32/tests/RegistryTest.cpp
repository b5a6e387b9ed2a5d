// The registry over hive files, the Run value's autostart entry and the profile functions.
#include "testsupport/ForkedChild.h"
#include "testsupport/TempDir.h"
#include "win32/Win32.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/inotify.h>
#include <unistd.h>
#include <sys/stat.h>

using TestSupport::ForkedChild;
namespace fs = std::filesystem;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class Registry : public ::testing::Test {
protected:
    // Only the state folder is made here; the config folder is left for the registry to create on
    // its first write, which later checks rely on (user.reg appearing, folder modes). Because each
    // test gets a fresh temporary folder, every hive starts empty.
    void SetUp() override { fs::create_directories(m_root + "/state"); }

    // Declaration order matters: m_root is built from m_dir, and both environment overrides are
    // built from m_root. Together they point the machine hive at the state folder and the user
    // hive and autostart entries at the config folder, so tests never touch real settings.
    TestSupport::TempDir m_dir{"quorlin-registry"};
    std::string m_root = m_dir.path().string();
    TestSupport::ScopedEnvironment m_state{"QUORLIN_STATE_DIR", m_root + "/state"};
    TestSupport::ScopedEnvironment m_config{"XDG_CONFIG_HOME", m_root + "/config"};
};

struct RoundTrip {
    const char* name;
    DWORD type;
    std::vector<BYTE> data;
};

// Each value type is written, the key is closed, and the values are read back through a new handle
// in both the user and the machine hive.
TEST_F(Registry, EachValueTypeRoundTripsInBothHives) {
    const RoundTrip cases[] = {
        {"Text", REG_SZ, {'h', 'e', 'l', 'l', 'o', 0}},
        {"Empty", REG_SZ, {0}},
        {"Utf8", REG_SZ, {0xC3, 0xA9, 't', 0xC3, 0xA9, 0}},
        {"Number", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
        {"Blob", REG_BINARY, {0, 1, 0xFF, 0x80, 0}},
        {"NoBytes", REG_BINARY, {}},
    };
    // The same key path is used in both hives, yet it must come out newly created each time, so
    // the two hives must not share keys.
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        HKEY key = nullptr;
        DWORD disposition = 0;
        ASSERT_EQ(RegCreateKeyExA(hive, "Software\\Test\\Values", 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, &disposition),
                  ERROR_SUCCESS);
        EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
        for (const RoundTrip& c : cases) {
            ASSERT_EQ(RegSetValueExA(key, c.name, 0, c.type, c.data.data(),
                                     static_cast<DWORD>(c.data.size())),
                      ERROR_SUCCESS)
                << c.name;
        }
        RegCloseKey(key);
        // Read back through a fresh handle: the values came from the file.
        ASSERT_EQ(RegOpenKeyExA(hive, "Software\\Test\\Values", 0, KEY_READ, &key), ERROR_SUCCESS);
        for (const RoundTrip& c : cases) {
            DWORD type = 0;
            DWORD size = 0;
            ASSERT_EQ(RegQueryValueExA(key, c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
            EXPECT_EQ(type, c.type) << c.name;
            ASSERT_EQ(size, c.data.size()) << c.name;
            // The buffer has three spare bytes filled with 0xEE. The query must shrink room to the
            // value's real size. Otherwise, after the resize, the leftover 0xEE bytes would make
            // the comparison fail.
            std::vector<BYTE> data(size + 3, 0xEE);
            DWORD room = static_cast<DWORD>(data.size());
            ASSERT_EQ(RegQueryValueExA(key, c.name, nullptr, &type, data.data(), &room),
                      ERROR_SUCCESS);
            data.resize(room);
            EXPECT_EQ(data, c.data) << c.name;
            // The zero-length value is skipped, because size - 1 would wrap to 0xFFFFFFFF. For
            // "Text" (6 bytes), a room of 5 must give ERROR_MORE_DATA and report the 6 bytes
            // needed.
            if (size > 0) {
                DWORD tooSmall = size - 1;
                EXPECT_EQ(RegQueryValueExA(key, c.name, nullptr, nullptr, data.data(), &tooSmall),
                          ERROR_MORE_DATA);
                EXPECT_EQ(tooSmall, size);
            }
        }
        RegCloseKey(key);
    }
    // The bytes 78 56 34 12, read as a little-endian DWORD, are 0x12345678. The machine hive must
    // store that number as text in the file, not the raw bytes.
    EXPECT_NE(readFile(m_root + "/state/machine.reg").find("\"Number\"=dword:12345678"),
              std::string::npos)
        << "HKEY_LOCAL_MACHINE is the host's machine hive";
    EXPECT_TRUE(fs::exists(m_root + "/config/quorlin/user.reg"));
}

// Covers error codes for absent keys and values, a DWORD value of the wrong length, and a handle
// that has already been closed.
TEST_F(Registry, MissingKeysAndValuesAndBadArguments) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Nothing", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Some", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "Absent", nullptr, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueA(key, "Absent"), ERROR_FILE_NOT_FOUND);
    BYTE three[3] = {1, 2, 3};
    // REG_DWORD data must be 4 bytes, so 3 bytes is refused and nothing is stored.
    EXPECT_EQ(RegSetValueExA(key, "Short", 0, REG_DWORD, three, 3), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // Closing the same handle twice fails the second time. Any later use of that handle, as on the
    // next line, is refused the same way.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegSetValueExA(key, "Closed", 0, REG_BINARY, three, 3), ERROR_INVALID_HANDLE);
}

// Creating a nested path makes every missing level. A key can be deleted only once it has no
// subkeys left.
TEST_F(Registry, KeysAreCreatedOnceAndDeletedLeafFirst) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "A\\B\\C", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, &disposition),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "a\\b", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, &disposition),
              ERROR_SUCCESS);
    // "a\\b" names the same key as "A\\B", so the call opens the key made by the previous create
    // instead of making a new one.
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY) << "names compare case-insensitively";
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "A\\B"), ERROR_ACCESS_DENIED) << "has a subkey";
    // The subkey is deleted by a name relative to the open key "a\\b". That leaves "A\\B" empty,
    // so the delete that was refused just above now succeeds.
    EXPECT_EQ(RegDeleteKeyA(key, "C"), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "A\\B"), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "A\\B", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

// Two forked children write to the same machine-hive key at the same time, 40 values each, under
// the prefixes 'a' and 'b'. If a save rewrote the file from a stale copy, one child's values would
// be lost.
TEST_F(Registry, TwoProcessesWritingDifferentValuesLoseNeither) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Shared", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    // The key is created in the parent before the fork, so both children only open it and never
    // race to create it.
    RegCloseKey(key);
    constexpr int PerProcess = 40;
    auto writer = [](char prefix) {
        return [prefix](int) {
            HKEY shared = nullptr;
            if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Shared", 0, KEY_ALL_ACCESS, &shared) !=
                ERROR_SUCCESS) {
                return 1;
            }
            // Each child saves one value per call, e.g. "a0" to "a39" holding 0 to 39. That gives
            // many interleaved writes to the shared file.
            for (int i = 0; i < PerProcess; ++i) {
                std::string name = std::string(1, prefix) + std::to_string(i);
                DWORD value = static_cast<DWORD>(i);
                if (RegSetValueExA(shared, name.c_str(), 0, REG_DWORD,
                                   reinterpret_cast<BYTE*>(&value), 4) != ERROR_SUCCESS) {
                    return 2;
                }
            }
            return 0;
        };
    };
    ForkedChild first(writer('a'));
    ForkedChild second(writer('b'));
    ASSERT_EQ(first.wait(), 0);
    ASSERT_EQ(second.wait(), 0);
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Shared", 0, KEY_READ, &key), ERROR_SUCCESS);
    for (char prefix : {'a', 'b'}) {
        for (int i = 0; i < PerProcess; ++i) {
            std::string name = std::string(1, prefix) + std::to_string(i);
            // The value is preset to 0xFFFFFFFF, so a read that succeeds but fills nothing still
            // fails the check.
            DWORD value = 0xFFFFFFFF;
            DWORD size = 4;
            ASSERT_EQ(RegQueryValueExA(key, name.c_str(), nullptr, nullptr,
                                       reinterpret_cast<BYTE*>(&value), &size),
                      ERROR_SUCCESS)
                << name;
            EXPECT_EQ(value, static_cast<DWORD>(i));
        }
    }
    RegCloseKey(key);
}

// The program's value in the Run key is mirrored to an autostart desktop entry under the config
// folder. Setting the value writes the entry and deleting it removes the entry.
TEST_F(Registry, RunValueIsTheAutostartEntry) {
    const std::string desktop = m_root + "/config/autostart/Quorlin.desktop";
    HKEY run = nullptr;
    // Every account has a Run key, even with an empty hive.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                            0, KEY_ALL_ACCESS, &run),
              ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(run, "Quorlin", nullptr, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
    // The '%' in the path must appear doubled in the Exec line, because a single '%' there starts
    // a field code in a desktop entry.
    const char commandLine[] = "/opt/quorlin 100%/Quorlin -minimize";
    ASSERT_EQ(RegSetValueExA(run, "Quorlin", 0, REG_SZ, reinterpret_cast<const BYTE*>(commandLine),
                             sizeof(commandLine)),
              ERROR_SUCCESS);
    ASSERT_TRUE(fs::exists(desktop));
    std::string text = readFile(desktop);
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(text.find("\nExec=/opt/quorlin 100%%/Quorlin -minimize\n"), std::string::npos);
    char back[128] = {};
    size = sizeof(back);
    DWORD type = 0;
    // The value is read back under an upper-case name, so value names also match
    // case-insensitively. The size returned includes the terminating NUL, as it was written with
    // sizeof.
    ASSERT_EQ(
        RegQueryValueExA(run, "QUORLIN", nullptr, &type, reinterpret_cast<BYTE*>(back), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_STREQ(back, commandLine);
    EXPECT_EQ(size, sizeof(commandLine));
    // Other values of the Run key are ordinary values.
    const char other[] = "other -x";
    ASSERT_EQ(RegSetValueExA(run, "Other", 0, REG_SZ, reinterpret_cast<const BYTE*>(other),
                             sizeof(other)),
              ERROR_SUCCESS);
    // Only the program's own value drives the desktop entry. "Other" is stored like any value and
    // leaves the entry untouched.
    EXPECT_EQ(readFile(desktop).find("other"), std::string::npos);
    EXPECT_EQ(RegDeleteValueA(run, "Quorlin"), ERROR_SUCCESS);
    EXPECT_FALSE(fs::exists(desktop));
    EXPECT_EQ(RegDeleteValueA(run, "Quorlin"), ERROR_FILE_NOT_FOUND);
    // Removing the autostart value leaves the other Run value in place.
    EXPECT_EQ(RegQueryValueExA(run, "Other", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    RegCloseKey(run);
}

// The registry key name and the profile name place the profile sections at
// HKEY_CURRENT_USER\Software\<key>\<profile>\<section>; the direct open below checks that path.
// Reads return the default until a value is written.
TEST_F(Registry, ProfileValuesLiveUnderTheCompanyKey) {
    Win32::SetRegistryKey("Morvane software");
    Win32::SetProfileName("Quorlin");
    EXPECT_EQ(Win32::GetProfileInt("General", "AutoUnmountIdlePeriod", 15), 15u);
    EXPECT_EQ(Win32::GetProfileString("General", "Language", "English"), "English");
    std::vector<BYTE> bytes;
    EXPECT_FALSE(Win32::GetProfileBinary("General", "Favorites", bytes));

    EXPECT_TRUE(Win32::WriteProfileInt("General", "AutoUnmountIdlePeriod", 30));
    EXPECT_TRUE(Win32::WriteProfileString("General", "Language", "Deutsch"));
    const BYTE favourites[] = {'a', 1, 'b', 0};
    EXPECT_TRUE(Win32::WriteProfileBinary("General", "Favorites", favourites, sizeof(favourites)));
    const BYTE hotKey[6] = {1, 0, 0x55, 0, 3, 0};
    EXPECT_TRUE(Win32::WriteProfileBinary("HotKeys", "HK_UnmountAll", hotKey, sizeof(hotKey)));

    EXPECT_EQ(Win32::GetProfileInt("General", "AutoUnmountIdlePeriod", 15), 30u);
    EXPECT_EQ(Win32::GetProfileString("General", "Language", "English"), "Deutsch");
    ASSERT_TRUE(Win32::GetProfileBinary("General", "Favorites", bytes));
    EXPECT_EQ(bytes, std::vector<BYTE>(favourites, favourites + sizeof(favourites)));
    // A value of another type reads as the default.
    EXPECT_EQ(Win32::GetProfileInt("General", "Language", 7), 7u);

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Morvane software\\Quorlin\\HotKeys", 0,
                            KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD type = 0;
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "HK_UnmountAll", nullptr, &type, nullptr, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(size, 6u);
    RegCloseKey(key);

    // Writing a null string deletes the value, so the default comes back. A null entry name
    // deletes the whole section, so the HotKeys binary can no longer be found.
    EXPECT_TRUE(Win32::WriteProfileString("General", "Language", nullptr));
    EXPECT_EQ(Win32::GetProfileString("General", "Language", "English"), "English");
    EXPECT_TRUE(Win32::WriteProfileString("HotKeys", nullptr, nullptr));
    EXPECT_FALSE(Win32::GetProfileBinary("HotKeys", "HK_UnmountAll", bytes));
}

// Garbage appended to the settings costs only the bad lines: the language and favourites stay,
// the damaged file is kept beside, the user is told once, and saving works again.
TEST_F(Registry, DamagedSettingsLoseOnlyTheirBadLines) {
    Win32::SetRegistryKey("Morvane software");
    Win32::SetProfileName("Quorlin");
    ASSERT_TRUE(Win32::WriteProfileString("General", "Language", "Deutsch"));
    const BYTE favourites[] = {'a', 0, 'b', 0};
    ASSERT_TRUE(Win32::WriteProfileBinary("General", "Favorites", favourites, sizeof favourites));
    const std::string file = m_root + "/config/quorlin/user.reg";
    // 200 fixed bytes from a simple formula are appended to the saved user hive. The expected
    // backup is the file's contents taken just before the append.
    std::string garbage;
    for (int i = 0; i < 200; ++i)
        garbage += static_cast<char>((i * 37 + 11) % 256);
    const std::string whole = readFile(file) + garbage;
    std::ofstream(file, std::ios::app | std::ios::binary) << garbage;

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Win32::GetProfileString("General", "Language", "English"), "Deutsch");
    std::vector<BYTE> bytes;
    EXPECT_TRUE(Win32::GetProfileBinary("General", "Favorites", bytes));
    EXPECT_EQ(bytes, std::vector<BYTE>(favourites, favourites + sizeof favourites));
    EXPECT_TRUE(Win32::WriteProfileInt("General", "AutoUnmountIdlePeriod", 30));
    EXPECT_EQ(Win32::GetProfileInt("General", "AutoUnmountIdlePeriod", 15), 30u);
    const std::string told = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(readFile(file + ".damaged"), whole);
    // After the next write, the hive is rewritten without the bad bytes. Only the first 20 garbage
    // bytes are searched for, which is enough to tell.
    EXPECT_EQ(readFile(file).find(garbage.substr(0, 20)), std::string::npos);
    size_t times = 0;
    // Searching again from at + 1 counts every occurrence, so a repeated report would push times
    // above 1.
    for (size_t at = told.find("was damaged"); at != std::string::npos;
         at = told.find("was damaged", at + 1))
        ++times;
    EXPECT_EQ(times, 1u) << told;
}

// A large value is read once, not once per value asked for: the file is opened again only
// after it changed.
TEST_F(Registry, UnchangedSettingsAreNotReadAgain) {
    Win32::SetRegistryKey("Morvane software");
    Win32::SetProfileName("Quorlin");
    // The large value is 256 KiB. Re-reading a file that size on every query would be costly,
    // which is what this test guards against.
    std::vector<BYTE> big(256 << 10, 0x5A);
    ASSERT_TRUE(Win32::WriteProfileBinary("General", "Big", big.data(),
                                          static_cast<UINT>(big.size())));
    ASSERT_TRUE(Win32::WriteProfileInt("General", "Small", 5));
    const std::string file = m_root + "/config/quorlin/user.reg";
    // This read loads the file before the watch is set, so that first load is not counted.
    EXPECT_EQ(Win32::GetProfileInt("General", "Small", 0), 5u);

    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // IN_OPEN fires on every open of the hive file. The watch is non-blocking, so read returns -1
    // when no event came; a result of 0 or less means the file was never reopened.
    ASSERT_GE(::inotify_add_watch(watch, file.c_str(), IN_OPEN), 0);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(Win32::GetProfileInt("General", "Small", 0), 5u);
    std::vector<BYTE> read;
    EXPECT_TRUE(Win32::GetProfileBinary("General", "Big", read));
    EXPECT_EQ(read, big);
    char events[4096];
    const ssize_t got = ::read(watch, events, sizeof events);
    ::close(watch);
    EXPECT_LE(got, 0) << "the unchanged file was opened again";

    // After a write, the next read must see the new value, 6, so caching does not hide changes.
    ASSERT_TRUE(Win32::WriteProfileInt("General", "Small", 6));
    EXPECT_EQ(Win32::GetProfileInt("General", "Small", 0), 6u);
}

// The user's hive names containers: only its owner reads it, whatever the umask, and a file
// or folder an older version left open is closed on the next write.
TEST_F(Registry, TheUserHiveIsPrivateToItsOwner) {
    const std::string folder = m_root + "/config/quorlin";
    const std::string file = folder + "/user.reg";
    struct Case {
        const char* name;
        bool leftOpen; // folder 0755 and file 0644 before the write
    };
    // Each case starts from a removed config folder. "left open" first makes the folder 0755 and
    // an empty file 0644.
    for (const Case c : {Case{"new", false}, Case{"left open", true}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_root + "/config");
        if (c.leftOpen) {
            fs::create_directories(folder);
            std::ofstream(file) << "";
            ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
            ASSERT_EQ(chmod(file.c_str(), 0644), 0);
        }
        // A umask of 022 alone would give 0755 and 0644. The umask is restored right after the
        // create, so only that call runs under it and the change cannot outlast a failed
        // assertion.
        mode_t old = umask(022);
        HKEY key = nullptr;
        LONG made = RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Test\\Recent", 0, nullptr, 0,
                                    KEY_ALL_ACCESS, nullptr, &key, nullptr);
        umask(old);
        ASSERT_EQ(made, ERROR_SUCCESS);
        const char path[] = "/home/someone/secret.qvc";
        ASSERT_EQ(RegSetValueExA(key, "File0", 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                                 sizeof(path)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        struct stat st {};
        ASSERT_EQ(stat(folder.c_str(), &st), 0);
        // Whatever the starting modes, the folder must end as 0700 and the file as 0600. The file
        // must still hold the value just written.
        EXPECT_EQ(st.st_mode & 0777, 0700u) << std::oct << st.st_mode;
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << std::oct << st.st_mode;
        EXPECT_NE(readFile(file).find("secret.qvc"), std::string::npos);
    }
}

} // namespace
