// The drive-control object's table, its operations that wait for the system, the error table
// and the instance name.
#include "TestSupport.h"

#include "drivecontrol/Corvend.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <set>
#include <string>
#include <unistd.h>

namespace {

using namespace PelkDrive;

TEST(DriveControl, IsOneObjectForTheProcess) {
    EXPECT_EQ(getPelkDriveControl(), getPelkDriveControl());
}

class NoDrives final : public IEnumDrivesCallback {
public:
    void onDrive(IDriveInfo*) override { ADD_FAILURE() << "no disk can be mounted yet"; }
};

TEST(DriveControl, OperationsThatNeedTheSystemFailAsNotAvailable) {
    IPelkDriveControl& control = *getPelkDriveControl();
    NoDrives noDrives;
    const uint8_t key[56] = {};
    uint8_t block[1048576 / 1024] = {};
    struct Case {
        const char* name;
        bool result;
    };
    const Case cases[] = {
        {"mountContainer", control.mountContainer('Q', 1 << 20, 0, 1, "pw", key, LocationFile, 512,
                                                  0, false, "/tmp/x.qvc")},
        {"formatDisk", control.formatDisk('Q', "FAT32", "label", nullptr)},
        {"unmountDisk", control.unmountDisk('Q', false)},
        {"unmountAll", control.unmountAll(true)},
        {"driverIsRunning", control.driverIsRunning()},
        {"enumDrives", control.enumDrives(&noDrives)},
        {"beginRecode", control.beginRecode(1, 2, "a", "b", key, key)},
        {"recodeBuffer", control.recodeBuffer(block, sizeof block, 0, 0)},
        {"reserved3", control.reserved3()},
        {"reserved13", control.reserved13()},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(c.result) << c.name;
    EXPECT_FALSE(control.enumDrives(nullptr));
    EXPECT_EQ(getLastError(), ErrorInvalidParameter);
    EXPECT_EQ(control.getDrive('Q'), nullptr);
    EXPECT_EQ(getLastError(), ErrorNotAvailable);
    EXPECT_EQ(control.getLastMountedLetter(), 0);
    EXPECT_FALSE(control.mountContainer('Q', 1, 0, 1, "pw", key, LocationFile, 512, 0, false, ""));
    EXPECT_EQ(getLastError(), ErrorInvalidParameter) << "a file mount needs a path";
}

TEST(ErrorTable, EveryCodeHasItsOwnTextAndUnknownCodesAGeneralOne) {
    std::set<std::string> texts;
    for (uint32_t code = 0; code < ErrorCount; ++code) {
        const std::string text = getErrorDescription(code);
        EXPECT_GT(text.size(), 20u) << code;
        EXPECT_TRUE(texts.insert(text).second) << "duplicate text for " << code;
    }
    EXPECT_NE(std::string(getErrorDescription(ErrorNotAvailable)).find("not available"),
              std::string::npos);
    ASSERT_NE(getErrorDescription(ErrorCount), nullptr);
    EXPECT_EQ(texts.count(getErrorDescription(ErrorCount)), 0u);
    EXPECT_STREQ(getErrorDescription(0xFFFFFFFFu), getErrorDescription(ErrorCount));
}

class InstanceName : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("QUORLIN_RUNTIME_DIR");
        m_had = old != nullptr;
        if (m_had)
            m_old = old;
    }
    void TearDown() override {
        if (m_had)
            ::setenv("QUORLIN_RUNTIME_DIR", m_old.c_str(), 1);
        else
            ::unsetenv("QUORLIN_RUNTIME_DIR");
    }
    std::string nameFor(const std::string& dir) {
        ::setenv("QUORLIN_RUNTIME_DIR", dir.c_str(), 1);
        return getPelkDriveControl()->getInstanceName();
    }

private:
    bool m_had = false;
    std::string m_old;
};

TEST_F(InstanceName, NamesTheUserAndTheSystemInstance) {
    CorvendTest::TempDir first, second;
    const std::string a = nameFor(first.path().string());
    const std::string b = nameFor(second.path().string());
    EXPECT_NE(a, b);
    EXPECT_EQ(nameFor(first.path().string() + "/"), a) << "one directory, one name";
    EXPECT_EQ(nameFor((first.path() / ".").string()), a);
    EXPECT_NE(a.find("-u" + std::to_string(::getuid()) + "-"), std::string::npos) << a;
    for (const char c : a)
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-') << a;

    ::unsetenv("QUORLIN_RUNTIME_DIR");
    EXPECT_EQ(std::string(getPelkDriveControl()->getInstanceName()), nameFor("/run/quorlin"));
}

} // namespace
