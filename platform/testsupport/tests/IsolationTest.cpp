// Every test program starts on private, empty system folders: whatever system runs on this
// machine at the default places, no test can reach it.
#include "testsupport/PrivateInstance.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

const char* const SystemVariables[] = {"QUORLIN_RUNTIME_DIR", "QUORLIN_STATE_DIR",
                                       "QUORLIN_DRIVES_DIR", "XDG_CONFIG_HOME"};

TEST(TestIsolation, TheSystemFoldersArePrivateAndEmpty) {
    for (const char* name : SystemVariables) {
        SCOPED_TRACE(name);
        const char* value = std::getenv(name);
        ASSERT_NE(value, nullptr);
        const fs::path folder(value);
        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_TRUE(fs::is_empty(folder));
        EXPECT_EQ(folder.string().rfind(fs::temp_directory_path().string(), 0), 0u)
            << "not under the temporary folder";
    }
}

std::string valueOf(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "(unset)";
}

TEST(TestIsolation, APrivateInstanceGivesTheEnvironmentBackWhenItGoes) {
    std::string before[4];
    for (int i = 0; i < 4; ++i)
        before[i] = valueOf(SystemVariables[i]);
    {
        TestSupport::PrivateInstance host;
        EXPECT_EQ(valueOf("QUORLIN_RUNTIME_DIR"), host.runtimeDir());
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(valueOf(SystemVariables[i]), before[i]) << SystemVariables[i];
}

TEST(ScopedEnvironment, SetsOrRemovesAndPutsBackWhatWasThere) {
    ::setenv("QUORLIN_CHECK_VARIABLE", "before", 1);
    {
        TestSupport::ScopedEnvironment changed("QUORLIN_CHECK_VARIABLE", "during");
        EXPECT_STREQ(std::getenv("QUORLIN_CHECK_VARIABLE"), "during");
        TestSupport::ScopedEnvironment removed("QUORLIN_CHECK_VARIABLE", nullptr);
        EXPECT_EQ(std::getenv("QUORLIN_CHECK_VARIABLE"), nullptr);
    }
    EXPECT_STREQ(std::getenv("QUORLIN_CHECK_VARIABLE"), "before");
    ::unsetenv("QUORLIN_CHECK_VARIABLE");
    { TestSupport::ScopedEnvironment added("QUORLIN_CHECK_VARIABLE", "new"); }
    EXPECT_EQ(std::getenv("QUORLIN_CHECK_VARIABLE"), nullptr);
}

} // namespace
