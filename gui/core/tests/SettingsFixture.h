// Settings tests run against their own registry and state folders in a temporary directory.
#pragma once

#include "settings/tOptions.h"
#include "win32/Profile.h"
#include "win32/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace CoreTests {

// Each test gets a new temporary folder, and the config, state and machine variables point inside
// it. Settings therefore read and write only there, and TearDown deletes the whole tree.
class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in the array itself, so the pattern must be a writable local
        // copy.
        char pattern[] = "/tmp/quorlin-settings-XXXXXX";
        m_root = mkdtemp(pattern);
        // Overwrite is set because tests that call TearDown and SetUp per case need the new folder
        // to replace the old one.
        setenv("XDG_CONFIG_HOME", (m_root + "/config").c_str(), 1);
        setenv("XDG_STATE_HOME", (m_root + "/state").c_str(), 1);
        setenv("QUORLIN_STATE_DIR", (m_root + "/machine").c_str(), 1);
        std::filesystem::create_directories(m_root + "/machine");
        Win32::SetRegistryKey(QuorlinCore::CompanyKey);
        Win32::SetProfileName("Quorlin");
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    // A value as the registry holds it: type and bytes; false when missing.
    static bool rawValue(const std::string& section, const std::string& name, DWORD& type,
                         std::vector<BYTE>& data) {
        HKEY key = nullptr;
        const std::string path = "Software\\Morvane software\\Quorlin\\" + section;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        // The first query passes no buffer and learns only the type and size; the second reads
        // that many bytes. When the value is missing, data is resized to the 0 size and false is
        // returned.
        DWORD size = 0;
        LONG result = RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size);
        data.resize(size);
        if (result == ERROR_SUCCESS)
            result = RegQueryValueExA(key, name.c_str(), nullptr, &type, data.data(), &size);
        RegCloseKey(key);
        return result == ERROR_SUCCESS;
    }

    static void writeRaw(const std::string& section, const std::string& name, DWORD type,
                         const std::vector<BYTE>& data) {
        HKEY key = nullptr;
        const std::string path = "Software\\Morvane software\\Quorlin\\" + section;
        // A failed ASSERT here returns only from this helper; the calling test keeps running.
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key, name.c_str(), 0, type, data.data(),
                                 static_cast<DWORD>(data.size())),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // No terminator is added; callers append '\0' where the stored form has one.
    static std::vector<BYTE> bytes(const std::string& text) {
        return std::vector<BYTE>(text.begin(), text.end());
    }

    std::string m_root;
};

} // namespace CoreTests
