// A suite whose tests run quorlin as several accounts on one private system, booted once for the
// suite with "users" as the instance's group. Each test works in a folder of its own, owned by
// Member, with Member's password file in it; every disk is unmounted after each test.
#pragma once

#include "Accounts.h"
#include "ReadAll.h"
#include "SystemInstance.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace CliTests {

class AccountsFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!CSystemInstance::missing().empty())
            return;
        setenv("QUORLIN_GROUP", "users", 1);
        s_system = new CSystemInstance();
        s_booted = s_system->boot();
    }
    static void TearDownTestSuite() {
        delete s_system;
        s_system = nullptr;
        unsetenv("QUORLIN_GROUP");
    }

    void SetUp() override {
        if (std::string why = CSystemInstance::missing(); !why.empty())
            GTEST_SKIP() << why;
        ASSERT_TRUE(s_booted) << s_system->host().logText();
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name) // parameterised names have slashes
            if (c == '/')
                c = '_';
        m_dir = s_system->host().root() + "/" + name;
        std::filesystem::create_directories(m_dir);
        ASSERT_EQ(chown(m_dir.c_str(), Member, Member), 0);
        chmod(m_dir.c_str(), 0755);
        m_password = m_dir + "/password";
        writePassword(m_password, Member);
    }
    void TearDown() override {
        if (s_system != nullptr && s_booted)
            quorlinAs(Root, {"unmount-all", "--force"});
    }

    std::string drive(char letter) const { return s_system->drive(letter); }

    // A password file only `owner` reads.
    static void writePassword(const std::string& path, uid_t owner) {
        std::ofstream(path) << "correct horse battery\n";
        EXPECT_EQ(chown(path.c_str(), owner, owner), 0);
        chmod(path.c_str(), 0600);
    }

    static inline CSystemInstance* s_system = nullptr;
    static inline bool s_booted = false;
    std::string m_dir;
    std::string m_password;
};

} // namespace CliTests
