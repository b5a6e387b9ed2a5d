// Header backup and restore against a private system: old passwords come back, and headers that
// cannot be right for the container are refused before anything is written.
#include "PropertiesFixture.h"

#include "HeaderBackup.h"
#include "HeaderFilePassword.h"
#include "shared/CipherIds.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using CliTests::readAll;
using CliTests::Result;

// Adds a restore-header helper that always passes --yes and the given password file, and adds
// --force only on request.
class HeaderBackupEndToEnd : public CliTests::PropertiesFixture {
protected:
    Result restore(const std::string& file, const std::string& header,
                   const std::string& passwordFile, bool force = false) {
        std::vector<std::string> args = {"restore-header",  file,        header, "--yes",
                                         "--password-file", passwordFile};
        if (force)
            args.push_back("--force");
        return quorlin(args);
    }
};

TEST_F(HeaderBackupEndToEnd, BackupPasswordChangeAndRestoreBringTheOldPasswordBack) {
    const std::string file = dir() + "/backed.qvc";
    const std::string header = dir() + "/backed.hdr";
    ASSERT_EQ(create(file, CipherIds::Aes256).exit, 0);
    Result saved = quorlin({"backup-header", file, header});
    ASSERT_EQ(saved.exit, 0) << saved.err;
    // A header backup is 512 bytes and must not equal the container's first 512 bytes.
    EXPECT_EQ(std::filesystem::file_size(header), 512u);
    const std::string firstBackup = readAll(header);
    EXPECT_NE(firstBackup, readAll(file).substr(0, 512)) << "the header file is not sealed";

    const std::string fresh = dir() + "/fresh";
    std::ofstream(fresh) << "battery staple\n";
    ASSERT_EQ(
        quorlin({"passwd", file, "--password-file", m_passwordFile, "--new-password-file", fresh})
            .exit,
        0);
    // After the password change the old password no longer mounts.
    ASSERT_NE(mount(file, 'H', m_passwordFile).exit, 0);

    // A backup of the changed header differs throughout, not just in one slot.
    const std::string second = dir() + "/second.hdr";
    ASSERT_EQ(quorlin({"backup-header", file, second}).exit, 0);
    const std::string secondBackup = readAll(second);
    int same = 0;
    for (size_t i = 0; i < 512; ++i)
        same += firstBackup[i] == secondBackup[i];
    // Random bytes agree with chance 1/256, about 2 in 512, so fewer than 16 equal bytes shows the
    // whole backup changed.
    EXPECT_LT(same, 16);
    // An existing header file is replaced only when asked to.
    EXPECT_NE(quorlin({"backup-header", file, header}).exit, 0);
    // The refused overwrite left the first backup intact.
    EXPECT_EQ(readAll(header), firstBackup);

    // Restoring the first backup with the old password brings that password back, and the new one
    // stops working.
    Result restored = restore(file, header, m_passwordFile);
    ASSERT_EQ(restored.exit, 0) << restored.err;
    EXPECT_NE(restored.out.find("Success"), std::string::npos);
    EXPECT_EQ(mount(file, 'H', m_passwordFile).exit, 0);
    EXPECT_NE(mount(file, 'I', fresh).exit, 0);
}

TEST_F(HeaderBackupEndToEnd, RestoresThatCannotBeRightAreRefusedBeforeWriting) {
    const std::string file = dir() + "/target.qvc";
    ASSERT_EQ(create(file, CipherIds::Aes256).exit, 0);
    const std::string own = dir() + "/own.hdr";
    ASSERT_EQ(quorlin({"backup-header", file, own}).exit, 0);
    // Another container with the same password but another size.
    const std::string other = dir() + "/other.qvc";
    // 16 MB FAT with the fixture's password; its backup serves as the foreign header.
    ASSERT_EQ(quorlin({"create", other, "--size", "16", "--fs", "FAT", "--no-fill",
                       "--password-file", m_passwordFile})
                  .exit,
              0);
    const std::string foreign = dir() + "/foreign.hdr";
    ASSERT_EQ(quorlin({"backup-header", other, foreign}).exit, 0);
    // Another container of the same size and password: its header fits, but its key does not
    // open this container's data.
    const std::string twin = dir() + "/twin.qvc";
    ASSERT_EQ(create(twin, CipherIds::Aes256).exit, 0);
    const std::string twinHeader = dir() + "/twin.hdr";
    ASSERT_EQ(quorlin({"backup-header", twin, twinHeader}).exit, 0);
    // A 300-byte copy and a 516-byte copy (512 plus "tail") of the own backup test the exact-size
    // check.
    const std::string shortFile = dir() + "/short.hdr";
    std::ofstream(shortFile) << readAll(own).substr(0, 300);
    const std::string longFile = dir() + "/long.hdr";
    std::ofstream(longFile) << readAll(own) << "tail";

    // One refused restore: its description, header path, password file and the text its error must
    // contain.
    struct Case {
        const char* what;
        std::string header;
        std::string passwordFile;
        const char* message;
    };
    const Case cases[] = {
        {"a short header file", shortFile, m_passwordFile, "exactly 512 bytes"},
        {"a header file with more than a header", longFile, m_passwordFile, "exactly 512 bytes"},
        {"an empty header path", "", m_passwordFile, "Invalid security header path"},
        {"a missing header file", dir() + "/missing.hdr", m_passwordFile,
         "Invalid security header path"},
        {"a password the saved header does not know", own, m_wrongFile, "does not open"},
        {"another container's header", foreign, m_passwordFile, "another container"},
        {"a header of another container of the same size", twinHeader, m_passwordFile,
         "does not open with this security header's key"},
    };
    // Snapshot of the whole container; every refusal must leave it the same byte for byte.
    const std::string before = readAll(file);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Result refused = restore(file, c.header, c.passwordFile);
        EXPECT_NE(refused.exit, 0);
        EXPECT_NE(refused.err.find(c.message), std::string::npos) << refused.err;
        EXPECT_TRUE(readAll(file) == before);
    }

    // Mounted: refused with the wizard's wording.
    ASSERT_EQ(mount(file, 'M', m_passwordFile).exit, 0);
    // While mounted, even the container's own header is refused.
    Result busy = restore(file, own, m_passwordFile);
    EXPECT_NE(busy.exit, 0);
    EXPECT_NE(busy.err.find("Container is used. Please, unmount it and try again"),
              std::string::npos)
        << busy.err;
    ASSERT_EQ(quorlin({"unmount", "M"}).exit, 0);
    EXPECT_TRUE(readAll(file) == before);

    // Asked for, another container's header is written all the same; a short one never is.
    EXPECT_NE(restore(file, shortFile, m_passwordFile, true).exit, 0);
    EXPECT_TRUE(readAll(file) == before);
    // Forced restores write the foreign and twin headers, so the container's first 512 bytes then
    // equal those of the container each came from.
    Result forced = restore(file, foreign, m_passwordFile, true);
    EXPECT_EQ(forced.exit, 0) << forced.err;
    EXPECT_EQ(readAll(file).substr(0, 512), readAll(other).substr(0, 512));
    Result twinForced = restore(file, twinHeader, m_passwordFile, true);
    EXPECT_EQ(twinForced.exit, 0) << twinForced.err;
    EXPECT_EQ(readAll(file).substr(0, 512), readAll(twin).substr(0, 512));
}

// The header-file password is a setting: files sealed with another one are not readable with
// the default, and the default is what older files were sealed with.
TEST_F(HeaderBackupEndToEnd, TheHeaderFilePasswordIsASettingWithTheOldDefault) {
    // Without a password set, the default header-file password is returned.
    EXPECT_EQ(PelkContainers::headerFilePassword(), "kx7Mornavel58tQ_");
    const std::string file = dir() + "/setting.qvc";
    ASSERT_EQ(create(file, CipherIds::Aes256).exit, 0);
    const std::string header = dir() + "/setting.hdr";
    // A backup sealed with a set password reports WrongPassword once the setting goes back to the
    // default, and restores once the same password is set again.
    PelkContainers::setHeaderFilePassword("site-specific");
    EXPECT_EQ(PelkContainers::backupHeader(file, header), PelkContainers::tHeaderFileResult::Done);
    // An empty password brings back the default, as the next check shows.
    PelkContainers::setHeaderFilePassword("");
    EXPECT_EQ(PelkContainers::headerFilePassword(), "kx7Mornavel58tQ_");
    EXPECT_EQ(PelkContainers::restoreHeader(header, file, password(), false),
              PelkContainers::tHeaderFileResult::WrongPassword);
    PelkContainers::setHeaderFilePassword("site-specific");
    EXPECT_EQ(PelkContainers::restoreHeader(header, file, password(), false),
              PelkContainers::tHeaderFileResult::Done);
    // Reset to the default so later tests in this process start from it.
    PelkContainers::setHeaderFilePassword("");
}

} // namespace
