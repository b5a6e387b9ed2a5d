// The drive-control object's table, its operations without a running system, the error table
// and the instance name.
#include "TestSupport.h"

#include "drivecontrol/Corvend.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <unistd.h>

namespace {

using namespace PelkDrive;

// Two calls must return the same pointer.
TEST(DriveControl, IsOneObjectForTheProcess) {
    EXPECT_EQ(getPelkDriveControl(), getPelkDriveControl());
}

class NoDrives final : public IEnumDrivesCallback {
public:
    // Any drive reported fails the test.
    void onDrive(IDriveInfo*) override { ADD_FAILURE() << "no system, so no disk"; }
};

// Points the library at a runtime directory where no system instance runs.
class WithoutSystem : public ::testing::Test {
protected:
    // The old value is saved so that TearDown can restore it or unset the variable, and later
    // tests see the environment unchanged.
    void SetUp() override {
        const char* old = std::getenv("QUORLIN_RUNTIME_DIR");
        m_had = old != nullptr;
        if (m_had)
            m_old = old;
        ::setenv("QUORLIN_RUNTIME_DIR", m_dir.path().c_str(), 1);
    }
    void TearDown() override {
        if (m_had)
            ::setenv("QUORLIN_RUNTIME_DIR", m_old.c_str(), 1);
        else
            ::unsetenv("QUORLIN_RUNTIME_DIR");
    }

    CorvendTest::TempDir m_dir;
    bool m_had = false;
    std::string m_old;
};

TEST_F(WithoutSystem, OperationsFailWithTheReason) {
    IPelkDriveControl& control = *getPelkDriveControl();
    NoDrives noDrives;
    const uint8_t key[56] = {};
    // 1048576 / 1024 makes a 1024-byte block.
    uint8_t block[1048576 / 1024] = {};
    struct Case {
        const char* name;
        std::function<bool()> call;
        uint32_t error;
    };
    // Mount requests report that the service is not running, while format, unmount, enumeration
    // and recode report the driver. Checks on the arguments come first: a non-letter, an unknown
    // file system, a null callback or a file mount without a path each fail as a bad argument
    // before any driver or service is asked.
    const Case cases[] = {
        {"mountContainer",
         [&] {
             return control.mountContainer('Q', 1 << 20, 0, 1, "pw", key, VDisk::StoreKindFile, 512,
                                           0, false, "/tmp/x.qvc");
         },
         ErrorServiceNotRunning},
        {"mountContainer at the first free letter",
         [&] {
             // Letter 0 is the first-free-letter form of mountContainer.
             return control.mountContainer(0, 1 << 20, 0, 1, "pw", key, VDisk::StoreKindMemory, 0,
                                           0, false, "");
         },
         ErrorServiceNotRunning},
        {"formatDisk", [&] { return control.formatDisk('Q', "FAT32", "label", nullptr); },
         ErrorDriverNotRunning},
        {"formatDisk with an unknown file system",
         [&] { return control.formatDisk('Q', "HFS", "label", nullptr); },
         ErrorFileSystemUnsupported},
        {"formatDiskQuick", [&] { return control.formatDiskQuick('Q', "NTFS", "label", nullptr); },
         ErrorDriverNotRunning},
        {"formatDiskQuick with an unknown file system",
         [&] { return control.formatDiskQuick('Q', "HFS", "label", nullptr); },
         ErrorFileSystemUnsupported},
        {"formatDiskQuick of a non-letter",
         [&] { return control.formatDiskQuick('7', "FAT", "label", nullptr); },
         ErrorInvalidParameter},
        {"unmountDisk", [&] { return control.unmountDisk('q', false); }, ErrorDriverNotRunning},
        {"unmountDisk of a non-letter", [&] { return control.unmountDisk('1', false); },
         ErrorInvalidParameter},
        {"unmountAll", [&] { return control.unmountAll(true); }, ErrorDriverNotRunning},
        {"driverIsRunning", [&] { return control.driverIsRunning(); }, ErrorDriverNotRunning},
        {"enumDrives", [&] { return control.enumDrives(&noDrives); }, ErrorDriverNotRunning},
        {"enumDrives without a callback", [&] { return control.enumDrives(nullptr); },
         ErrorInvalidParameter},
        {"beginRecode", [&] { return control.beginRecode(1, 2, "a", "b", key, key); },
         ErrorDriverNotRunning},
        {"recodeBuffer before beginRecode",
         [&] { return control.recodeBuffer(block, sizeof block, 0, 0); }, ErrorRecodeNotStarted},
        {"reserved3", [&] { return control.reserved3(); }, ErrorNotAvailable},
        {"reserved13", [&] { return control.reserved13(); }, ErrorNotAvailable},
        {"a file mount without a path",
         [&] {
             return control.mountContainer('Q', 1, 0, 1, "pw", key, VDisk::StoreKindFile, 512, 0,
                                           false, "");
         },
         ErrorInvalidParameter},
        {"a mount at a non-letter",
         [&] {
             return control.mountContainer('#', 1, 0, 1, "pw", key, VDisk::StoreKindMemory, 0, 0,
                                           false, "");
         },
         ErrorInvalidParameter},
    };
    // Each case must fail and leave its expected code as the last error.
    for (const Case& c : cases) {
        EXPECT_FALSE(c.call()) << c.name;
        EXPECT_EQ(getLastError(), c.error) << c.name;
    }
    EXPECT_EQ(control.getDrive('Q'), nullptr);
    EXPECT_EQ(getLastError(), ErrorDriverNotRunning);
    EXPECT_EQ(control.getDrive('%'), nullptr);
    EXPECT_EQ(getLastError(), ErrorInvalidParameter);
    // With nothing mounted, the last mounted letter stays 0.
    EXPECT_EQ(control.getLastMountedLetter(), 0);
}

TEST(ErrorTable, EveryCodeHasItsOwnTextAndUnknownCodesAGeneralOne) {
    std::set<std::string> texts;
    // Every code below ErrorCount needs a text longer than 20 characters that no other code
    // shares.
    for (uint32_t code = 0; code < ErrorCount; ++code) {
        const std::string text = getErrorDescription(code);
        EXPECT_GT(text.size(), 20u) << code;
        EXPECT_TRUE(texts.insert(text).second) << "duplicate text for " << code;
    }
    EXPECT_NE(std::string(getErrorDescription(ErrorNotAvailable)).find("not available"),
              std::string::npos);
    ASSERT_NE(getErrorDescription(ErrorCount), nullptr);
    // The text for the first unknown code must differ from all known texts, and far larger codes
    // must give that same text.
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
    // getInstanceName is called right after the variable is set, so the test expects the name to
    // follow the variable's current value.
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
    // A trailing slash or a trailing "/." names the same directory, so the name must not change.
    EXPECT_EQ(nameFor(first.path().string() + "/"), a) << "one directory, one name";
    EXPECT_EQ(nameFor((first.path() / ".").string()), a);
    // The name must contain the user's id as -u<uid>- and be made only of letters, digits and '-'.
    EXPECT_NE(a.find("-u" + std::to_string(::getuid()) + "-"), std::string::npos) << a;
    for (const char c : a)
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-') << a;

    ::unsetenv("QUORLIN_RUNTIME_DIR");
    // With the variable unset, the name must equal the one for /run/quorlin.
    EXPECT_EQ(std::string(getPelkDriveControl()->getInstanceName()), nameFor("/run/quorlin"));
}

} // namespace
