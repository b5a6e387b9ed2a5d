// Container properties against a private system: password, letter and cipher changes, and
// what each leaves in the container file.
#include "PropertiesFixture.h"

#include "ContainerProperties.h"
#include "RecodeJournal.h"
#include "shared/CipherIds.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using CliTests::FileSet;
using CliTests::readAll;
using CliTests::Result;
using PelkContainers::CContainerProperties;

// Mixes direct CContainerProperties calls with quorlin commands on the same container files, so
// each change can be checked both through the class and by mounting afterwards.
class PropertiesEndToEnd : public CliTests::PropertiesFixture {
protected:
    // Observer that discards progress, so save can run a recode with no output; it overrides only
    // progress, and every other hook keeps the IRecodeObserver behaviour.
    struct tSilent final : PelkContainers::IRecodeObserver {
        void progress(uint64_t, uint64_t) override {}
    };

    // Writes the text plus a newline to dir()/name and returns the path; password files are read
    // to their first line end, so the newline is not part of the password. An empty text gives an
    // empty password, and reusing a name overwrites the earlier file.
    std::string passwordFile(const std::string& name, const std::string& text) {
        const std::string path = dir() + "/" + name;
        std::ofstream(path) << text << "\n";
        return path;
    }
};

// The file holds an outer slot opened by "correct horse" and a subcontainer slot opened by "sub
// horse". A candidate equal to any slot's password is refused, whichever slot was opened.
TEST_F(PropertiesEndToEnd, PasswordChangesThatAnySlotOpensAreRefused) {
    const std::string file = dir() + "/refusals.qvc";
    ASSERT_EQ(create(file, CipherIds::Aes256).exit, 0);
    const std::string subPassword = passwordFile("sub", "sub horse");
    Result sub = quorlin({"create", file, "--sub", "--size", "16", "--fs", "FAT", "--cipher", "7",
                          "--no-fill", "--password-file", subPassword});
    ASSERT_EQ(sub.exit, 0) << sub.err;

    struct Case {
        const char* what;
        std::string opensWith;
        std::string candidate;
    };
    const Case cases[] = {
        {"the current password", "correct horse", "correct horse"},
        {"a subcontainer given the outer password", "sub horse", "correct horse"},
        {"the outer container given the subcontainer's", "correct horse", "sub horse"},
    };
    // The whole file is snapshotted so that each refusal below can be shown to have written
    // nothing at all.
    const std::string before = readAll(file);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CContainerProperties properties;
        ASSERT_EQ(properties.open(file, c.opensWith), CContainerProperties::tOpenResult::Opened);
        EXPECT_EQ(properties.changePassword(c.candidate),
                  CContainerProperties::tPasswordResult::AlreadyUsed);
        EXPECT_STREQ(
            CContainerProperties::message(CContainerProperties::tPasswordResult::AlreadyUsed),
            "Password you entered is already used in this container");
        // A refused candidate must leave the object with no pending password change.
        EXPECT_FALSE(properties.passwordChanged());
    }
    // The same through quorlin passwd: refused, nothing written.
    Result refused = quorlin(
        {"passwd", file, "--password-file", subPassword, "--new-password-file", m_passwordFile});
    // passwd opens the sub slot and offers the outer password, read from m_passwordFile; this is
    // the same refusal as the second case, so the file must stay byte for byte as before.
    EXPECT_NE(refused.exit, 0);
    EXPECT_NE(refused.err.find("already used"), std::string::npos) << refused.err;
    EXPECT_TRUE(readAll(file) == before);

    // Weak new passwords are refused as the wizard refuses them, counted in characters.
    for (const char* weak : {"abc", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"}) {
        // "abc" is three bytes, but the second candidate is seven two-byte letters, which is 14
        // bytes. It is refused only because the length is counted in characters.
        SCOPED_TRACE(weak);
        const std::string weakFile = passwordFile("weak", weak);
        Result weakRefused =
            quorlin({"passwd", file, "--password-file", subPassword, "--new-password-file", weakFile});
        EXPECT_NE(weakRefused.exit, 0);
        EXPECT_NE(weakRefused.err.find("8 characters long"), std::string::npos) << weakRefused.err;
        EXPECT_TRUE(readAll(file) == before);
    }

    // A new password is taken; the old one no longer opens that slot, the other slot is kept.
    const std::string fresh = passwordFile("fresh", "battery staple");
    // Only the slot that subPassword opened gets the new password. S then refuses the old password
    // and mounts with the fresh one, and the outer slot still mounts at T with its own password.
    Result changed =
        quorlin({"passwd", file, "--password-file", subPassword, "--new-password-file", fresh});
    ASSERT_EQ(changed.exit, 0) << changed.err;
    EXPECT_NE(mount(file, 'S', subPassword).exit, 0);
    ASSERT_EQ(mount(file, 'S', fresh).exit, 0);
    ASSERT_EQ(quorlin({"unmount", "S"}).exit, 0);
    EXPECT_EQ(mount(file, 'T', m_passwordFile).exit, 0);
}

// Pressing OK, answering No to the warning and pressing OK again must give what one OK gives:
// the same stored key (masked once) and the same sealing, byte for byte.
TEST_F(PropertiesEndToEnd, ASaveRepeatedAfterARefusalGivesTheFileOneSaveGives) {
    // The second case changes the cipher to None with an empty password, so no password is left at
    // all.
    struct Case {
        const char* what;
        std::string newPassword;
        uint32_t cipher;
    };
    const Case cases[] = {
        {"password and cipher together", "battery staple", CipherIds::Twofish256},
        {"AES to None without a password", "", CipherIds::None},
    };
    // Both files start as byte-identical copies of one filled container with a known stored key.
    // Only because of that can the final files be compared byte for byte.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string once = dir() + "/once.qvc";
        const std::string twice = dir() + "/twice.qvc";
        ASSERT_EQ(createFilled(once, CipherIds::Aes256, 16, "FAT").exit, 0);
        std::filesystem::copy_file(once, twice, std::filesystem::copy_options::overwrite_existing);
        // The decrypted data area under the old password is kept so the recode can be shown to
        // preserve the plain contents.
        const std::string plainBefore = plainDataArea(once, password());

        tSilent silent;
        CContainerProperties single;
        ASSERT_EQ(single.open(once, password()), CContainerProperties::tOpenResult::Opened);
        ASSERT_EQ(single.changePassword(c.newPassword),
                  CContainerProperties::tPasswordResult::Accepted);
        single.selectCipher(c.cipher);
        // The callback passed to save answers the warning. Returning true goes ahead, as pressing
        // Yes would.
        ASSERT_EQ(single.save([] { return true; }, silent),
                  CContainerProperties::tSaveResult::Saved);

        CContainerProperties repeated;
        ASSERT_EQ(repeated.open(twice, password()), CContainerProperties::tOpenResult::Opened);
        ASSERT_EQ(repeated.changePassword(c.newPassword),
                  CContainerProperties::tPasswordResult::Accepted);
        repeated.selectCipher(c.cipher);
        // A callback returning false gives Declined and must leave no recode journal behind. The
        // same object is then saved again, and its result must equal the single save.
        EXPECT_EQ(repeated.save([] { return false; }, silent),
                  CContainerProperties::tSaveResult::Declined);
        EXPECT_FALSE(PelkContainers::CRecodeJournal::exists(twice));
        ASSERT_EQ(repeated.save([] { return true; }, silent),
                  CContainerProperties::tSaveResult::Saved);

        // Comparing the whole files covers the header, where the stored key must be masked only
        // once, as well as the sealed data area.
        EXPECT_TRUE(readAll(once) == readAll(twice));
        EXPECT_TRUE(plainDataArea(once, c.newPassword) == plainBefore);
        // The container opens (and mounts) with the new password only.
        EXPECT_EQ(mount(once, 'N', passwordFile("new", c.newPassword)).exit, 0);
        // The copy saved after a refusal no longer opens with the old password, so the refused
        // attempt left no trace of it.
        EXPECT_NE(mount(twice, 'M', m_passwordFile).exit, 0);
        // Forcing every unmount frees N before the files are deleted and their names reused in the
        // next case.
        ASSERT_EQ(quorlin({"unmount-all", "--force"}).exit, 0);
        std::filesystem::remove(once);
        std::filesystem::remove(twice);
    }
}

// set-letter keeps the file size and every byte past the first Qvc::SlotSize. Slot 0 itself must
// differ, or the letter was not stored.
TEST_F(PropertiesEndToEnd, ALetterChangeRewritesOnlyTheSlot) {
    const std::string file = dir() + "/letter.qvc";
    ASSERT_EQ(create(file, CipherIds::Aes256).exit, 0);
    const std::string before = readAll(file);
    Result changed = quorlin({"set-letter", file, "R", "--password-file", m_passwordFile});
    ASSERT_EQ(changed.exit, 0) << changed.err;
    const std::string after = readAll(file);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(after.compare(Qvc::SlotSize, std::string::npos, before, Qvc::SlotSize,
                              std::string::npos) == 0)
        << "more than slot 0 changed";
    EXPECT_NE(after.compare(0, Qvc::SlotSize, before, 0, Qvc::SlotSize), 0);
    Result mounted = quorlin({"mount", file, "--password-file", m_passwordFile});
    ASSERT_EQ(mounted.exit, 0) << mounted.err;
    // A mount without a letter uses the stored one, so the output must name R.
    EXPECT_NE(mounted.out.find(" at R:"), std::string::npos) << mounted.out;

    // Busy letters are marked in the letter list.
    CContainerProperties properties;
    const std::string other = dir() + "/other.qvc";
    ASSERT_EQ(create(other, CipherIds::Aes256).exit, 0);
    ASSERT_EQ(properties.open(other, password()), CContainerProperties::tOpenResult::Opened);
    const auto items = properties.letterItems();
    // There are 27 items: index 0 is "First free letter" and letters A to Z follow at 1 to 26. For
    // example, R is at 'R' - 'A' + 1 = 18.
    ASSERT_EQ(items.size(), 27u);
    EXPECT_EQ(items[0], "First free letter");
    EXPECT_EQ(items['R' - 'A' + 1], "R: (busy)");
    EXPECT_EQ(items['Q' - 'A' + 1], "Q:");
    // A mounted container is not opened for changes.
    CContainerProperties busy;
    // The first container is still mounted at R, so it cannot be opened for changes.
    EXPECT_EQ(busy.open(file, password()), CContainerProperties::tOpenResult::InUse);
}

TEST_F(PropertiesEndToEnd, AesToNoneWithAnEmptyPasswordMountsWithAnEmptyPassword) {
    const std::string file = dir() + "/none.qvc";
    ASSERT_EQ(createFilled(file, CipherIds::Aes256).exit, 0);
    ASSERT_EQ(mount(file, 'P', m_passwordFile).exit, 0);
    const FileSet files = writeFiles('P');
    ASSERT_EQ(quorlin({"unmount", "P"}).exit, 0);

    CContainerProperties properties;
    ASSERT_EQ(properties.open(file, password()), CContainerProperties::tOpenResult::Opened);
    // The stored key is copied before the change so it can be shown to survive the switch to None
    // unchanged.
    const std::vector<uint8_t> keyBefore(properties.slot().storedKey,
                                         properties.slot().storedKey + Qvc::StoredKeySize);
    ASSERT_EQ(properties.changePassword(""), CContainerProperties::tPasswordResult::Accepted);
    properties.selectCipher(CipherIds::None);
    tSilent silent;
    ASSERT_EQ(properties.save([] { return true; }, silent),
              CContainerProperties::tSaveResult::Saved);

    PelkContainers::tHeaderImage image;
    ASSERT_TRUE(PelkContainers::openAnySlot("", image, file));
    EXPECT_EQ(image.slot().cipherId, CipherIds::None);
    EXPECT_TRUE(std::equal(keyBefore.begin(), keyBefore.end(), image.slot().storedKey));
    // The data area starts at byte 512 and is 64 MiB, the default size of createFilled. A FAT32
    // boot sector carries "FAT32" at offset 82, which is readable only if the area is no longer
    // sealed.
    const std::string data = readAll(file).substr(512, 64 << 20);
    EXPECT_EQ(data.compare(82, 5, "FAT32"), 0) << "the data area is not plain";
    EXPECT_EQ(mount(file, 'P', passwordFile("empty", "")).exit, 0);
    expectFiles('P', files);
}

// Changes the password and the cipher in one save. Afterwards no journal remains, the old password
// fails, the new one mounts with the files intact, and fsck of the decrypted image exits 0.
TEST_F(PropertiesEndToEnd, PasswordAndCipherTogetherKeepTheFiles) {
    const std::string file = dir() + "/both.qvc";
    ASSERT_EQ(createFilled(file, CipherIds::GostSimple).exit, 0);
    ASSERT_EQ(mount(file, 'B', m_passwordFile).exit, 0);
    const FileSet files = writeFiles('B');
    ASSERT_EQ(quorlin({"unmount", "B"}).exit, 0);

    CContainerProperties properties;
    ASSERT_EQ(properties.open(file, password()), CContainerProperties::tOpenResult::Opened);
    ASSERT_EQ(properties.changePassword("battery staple"),
              CContainerProperties::tPasswordResult::Accepted);
    properties.selectCipher(CipherIds::Cast256);
    tSilent silent;
    ASSERT_EQ(properties.save([] { return true; }, silent),
              CContainerProperties::tSaveResult::Saved);
    EXPECT_FALSE(PelkContainers::CRecodeJournal::exists(file));

    EXPECT_NE(mount(file, 'B', m_passwordFile).exit, 0);
    ASSERT_EQ(mount(file, 'B', passwordFile("new", "battery staple")).exit, 0);
    expectFiles('B', files);
    ASSERT_EQ(quorlin({"unmount", "B"}).exit, 0);
    EXPECT_EQ(fsckExit(file, "battery staple"), 0);
}

// Every cipher to the next one and back: the data area comes back byte for byte, and the
// intermediate form is what sealing the plain volume with the new cipher gives.
TEST_F(PropertiesEndToEnd, EachCipherToAnotherAndBackRestoresTheDataArea) {
    for (uint32_t from = 1; from < CipherIds::Count; ++from) {
        // Each cipher goes to the next id, with 8 wrapping around: from 3 goes to 4, and from 8
        // goes to 1.
        const uint32_t to = from % 8 + 1;
        SCOPED_TRACE(std::string(CipherIds::nameOf(from)) + " -> " +
                     std::string(CipherIds::nameOf(to)));
        const std::string file = dir() + "/round" + std::to_string(from) + ".qvc";
        ASSERT_EQ(createFilled(file, static_cast<int>(from), 16, "FAT").exit, 0);
        const std::string original = readAll(file);
        const std::string plain = plainDataArea(file, password());
        ASSERT_FALSE(plain.empty());

        Result there = quorlin(
            {"set-cipher", file, std::to_string(to), "--yes", "--password-file", m_passwordFile});
        ASSERT_EQ(there.exit, 0) << there.err;
        // The expected form is built independently. The plain area is sealed with the new cipher,
        // keyed from the password and the stored key read back from the changed header, starting
        // at sector offset 0.
        std::string expected = plain;
        Driver::CipherPtr cipher = Driver::createCipher(to);
        PelkContainers::tHeaderImage image;
        ASSERT_TRUE(PelkContainers::openAnySlot(password().c_str(), image, file));
        EXPECT_EQ(image.slot().cipherId, to);
        ASSERT_TRUE(Driver::keyFromPassword(*cipher, password().c_str(), image.slot().storedKey));
        auto* bytes = reinterpret_cast<uint8_t*>(expected.data());
        ASSERT_TRUE(Driver::sealSectors(*cipher, bytes, bytes, 0, expected.size()));
        EXPECT_TRUE(readAll(file).substr(512) == expected);

        Result back = quorlin(
            {"set-cipher", file, std::to_string(from), "--yes", "--password-file", m_passwordFile});
        ASSERT_EQ(back.exit, 0) << back.err;
        // Changing back to the original cipher must restore the entire file, header included,
        // exactly as it was.
        EXPECT_TRUE(readAll(file) == original);
        std::filesystem::remove(file);
    }
}

// set-cipher takes cipher names as well as numbers. It refuses without --yes when it has no
// terminal to ask on, reports nothing to do for the current cipher, and refuses a wrong password.
TEST_F(PropertiesEndToEnd, SetCipherAsksFirstAndSaysWhatItDid) {
    const std::string file = dir() + "/ask.qvc";
    ASSERT_EQ(create(file, CipherIds::Aes256).exit, 0);
    const std::string before = readAll(file);
    // Without --yes and without a terminal to ask on, nothing happens.
    Result unasked = quorlin({"set-cipher", file, "Twofish", "--password-file", m_passwordFile});
    EXPECT_NE(unasked.exit, 0);
    EXPECT_NE(unasked.err.find("--yes"), std::string::npos) << unasked.err;
    EXPECT_TRUE(readAll(file) == before);
    Result same = quorlin({"set-cipher", file, "AES", "--yes", "--password-file", m_passwordFile});
    EXPECT_EQ(same.exit, 0);
    EXPECT_NE(same.out.find("nothing to do"), std::string::npos) << same.out;
    EXPECT_TRUE(readAll(file) == before);
    Result wrong =
        quorlin({"set-cipher", file, "Twofish", "--yes", "--password-file", m_wrongFile});
    EXPECT_NE(wrong.exit, 0);
    EXPECT_NE(wrong.err.find("Password is incorrect"), std::string::npos) << wrong.err;
    Result done =
        quorlin({"set-cipher", file, "Twofish", "--yes", "--password-file", m_passwordFile});
    ASSERT_EQ(done.exit, 0) << done.err;
    EXPECT_NE(done.out.find("Changes were successfuly saved"), std::string::npos) << done.out;
}

} // namespace
