// The creation wizard's pages without a running system: their defaults, flash mode, and what
// each page refuses with which message, driven through the controls.
#include "WizardDriver.h"

#include "LanguageCheck.h"
#include "PelkUtilities/IPelkFactory.h"

#include "CreationChecks.h"
#include "HeaderOperations.h"
#include "PasswordDialogs.h"
#include "SealKey.h"
#include "shared/CipherIds.h"
#include "testsupport/TempDir.h"

#include <QCheckBox>
#include <cerrno>
#include <cstring>
#include <QLabel>
#include <QRegularExpression>

#include <filesystem>
#include <fstream>
#include <map>

using namespace CreationTests;
using PelkContainers::ContainerParams;

namespace {

constexpr uint64_t MiB = 1048576;

// A folder per kind of disk under a temporary directory; the queries answer by folder name.
class CreationPages : public ::testing::Test {
protected:
    // The fake queries look only at a folder's last name. "unknown" has neither a file-system name
    // nor a known free space. "missing" is never made, and "keyfile" is a file, not a folder.
    void SetUp() override {
        for (const char* folder : {"ntfs", "fat", "fat32", "small", "unknown"})
            std::filesystem::create_directories(path(folder));
        // A container file of 100 MB about to be replaced (sparse: no disk space used).
        { std::ofstream created(path("small/existing.qvc")); }
        // The file is grown to 100 MiB. The location check adds it to the free space when a file
        // container replaces it.
        std::filesystem::resize_file(path("small/existing.qvc"), 100 * MiB);
        std::ofstream(path("ntfs/mounted.qvc")) << "a mounted container";
        std::ofstream(path("keyfile")) << "keyfile bytes";

        tDiskQueries disk;
        // A folder not in the map, such as "unknown", answers empty.
        disk.fileSystemName = [](const std::string& folder) -> std::string {
            const std::map<std::string, std::string> names = {
                {"ntfs", "NTFS"}, {"fat", "FAT"}, {"fat32", "FAT32"}, {"small", "EXT4"}};
            const auto found = names.find(std::filesystem::path(folder).filename().string());
            return found != names.end() ? found->second : "";
        };
        disk.freeBytes = [](const std::string& folder) -> std::optional<uint64_t> {
            const std::string name = std::filesystem::path(folder).filename().string();
            if (name == "unknown")
                return std::nullopt;
            // "small" has 50 MiB + 4095 bytes free. 50 MB fits and 51 MB does not; with
            // existing.qvc's 100 MiB added, 150 fits and 151 does not. The other folders have so
            // much room that space never decides.
            return name == "small" ? 50 * MiB + 4095 : 1000000 * MiB;
        };
        disk.isMounted = [](const std::string& file) {
            return std::filesystem::path(file).filename() == "mounted.qvc";
        };
        m_handler.setDiskQueries(disk);
        // A low iteration count keeps each key derivation short. TearDown sets it back to 0 and
        // clears the cache so no derived key reaches other tests.
        Corvend::setSealKeyIterationsForTesting(64);
        Corvend::clearSealKeyCache();
    }
    void TearDown() override {
        Corvend::clearSealKeyCache();
        Corvend::setSealKeyIterationsForTesting(0);
    }

    std::string path(const std::string& name) const { return m_dir.file(name); }

    // A container with slot 0 opened by `password`, and further slots by "slotN password".
    void makeContainer(const std::string& file, const std::string& password, int slotCount) {
        // Each pass writes one more slot into the same file. Slot 0 opens with `password`, and
        // slot N with "slotN password", e.g. "slot3 password" in the subcontainer test.
        for (int index = 0; index < slotCount; ++index) {
            PelkContainers::tHeaderImage image;
            image.slotIndex = index;
            image.slot().dataSize = MiB;
            image.slot().cipherId = CipherIds::Aes256;
            const std::string typed =
                index == 0 ? password : "slot" + std::to_string(index) + " password";
            ASSERT_TRUE(PelkContainers::createStorage(image, file, typed.c_str(), nullptr));
        }
    }

    TestSupport::TempDir m_dir;
    tWzdInterface m_handler;
    tMessages m_messages;
};

// Widgets other than combos, line edits and labels read as empty.
QString text(QWidget* control) {
    if (auto* combo = qobject_cast<QComboBox*>(control))
        return combo->currentText();
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        return edit->text();
    if (auto* label = qobject_cast<QLabel*>(control))
        return label->text();
    return {};
}

} // namespace

// The leading number decides, including a sign. 2147483647 is the largest int32_t, so one more, or
// any longer run of digits, reads as 0.
TEST(CreationSizeText, ReadsTheLeadingNumber) {
    const struct {
        const char* text;
        int32_t size;
    } cases[] = {
        {"650", 650},
        {"700 MB (CD700)", 700},
        {"4481 MB (DVD+R)", 4481},
        {"  12MB", 12},
        {"-5", -5},
        {"+7", 7},
        {"", 0},
        {"MB 700", 0},
        {"2147483647", 2147483647},
        {"2147483648", 0},
        {"99999999999999", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseSizeText(c.text), c.size) << '"' << c.text << '"';
}

TEST_F(CreationPages, EachPageStartsWithItsDefaults) {
    tWizardDriver driver(m_handler);
    EXPECT_EQ(driver.wizard().windowTitle(), "Container creation wizard - step 1 of 4 : Location");
    EXPECT_TRUE(driver.control<QAbstractButton>(IdFileContainer)->isChecked());
    EXPECT_EQ(text(driver.control(IdSize)), "650");
    EXPECT_EQ(text(driver.control(IdPath)), "");
    auto* sizes = driver.control<QComboBox>(IdSize);
    // The size combo holds two presets; item 1 is the DVD one.
    ASSERT_EQ(sizes->count(), 2);
    EXPECT_EQ(sizes->itemText(1), "4481 MB (DVD+R)");

    // A folder under "ntfs" has no size limit and ample space, so the first page is left.
    driver.type(IdPath, path("ntfs/new.qvc"));
    driver.next();
    ASSERT_EQ(driver.page(), PageSecurity) << testing::PrintToString(m_messages.texts());
    auto* algorithm = driver.control<QComboBox>(IdAlgorithm);
    EXPECT_EQ(algorithm->count(), static_cast<int>(CipherIds::Count));
    EXPECT_EQ(algorithm->currentText(), "AES (Rijndael) 256 bit");
    EXPECT_EQ(text(driver.control(IdKeyState)), "Autogenerated");
    EXPECT_FALSE(driver.control(IdKeyWarning)->isHidden());
    EXPECT_EQ(driver.control(IdKeyWarning)->palette().color(QPalette::Active, QPalette::WindowText),
              QColor(220, 0, 0));
    // The fixture never sets settings here, so secret keyfiles stay at their default, off.
    EXPECT_TRUE(driver.control(IdKeyfile)->isHidden()) << "AllowSecretKeyFiles is off";
    EXPECT_TRUE(driver.control<QLineEdit>(IdPassword)->echoMode() == QLineEdit::Password);

    // "long enough" has 11 characters, over the 8-character minimum.
    driver.type(IdPassword, "long enough");
    driver.type(IdConfirmation, "long enough");
    driver.next();
    ASSERT_EQ(driver.page(), PageOptions) << testing::PrintToString(m_messages.texts());
    auto* letters = driver.control<QComboBox>(IdLetter);
    EXPECT_EQ(letters->currentIndex(), 0);
    EXPECT_EQ(letters->itemText(0), "First free letter");
    for (int i = 1; i < letters->count(); ++i)
        EXPECT_TRUE(QRegularExpression("^[A-Z]:$").match(letters->itemText(i)).hasMatch());
    const std::pair<int, bool> boxes[] = {{IdFill, true},
                                          {IdMountAfterCreation, true},
                                          {IdMountAtStartup, false},
                                          {IdAddToFavorites, true}};
    for (const auto& [id, on] : boxes) {
        EXPECT_EQ(driver.control<QCheckBox>(id)->isChecked(), on) << id;
        EXPECT_TRUE(driver.control<QCheckBox>(id)->isEnabled()) << id;
    }

    driver.next();
    ASSERT_EQ(driver.page(), PageFileSystem);
    EXPECT_EQ(driver.wizard().windowTitle(),
              "Container creation wizard - step 4 of 4 : File system");
    auto* systems = driver.control<QComboBox>(IdFileSystem);
    QStringList names;
    for (int i = 0; i < systems->count(); ++i)
        names << systems->itemText(i);
    // The NTFS entry carries "(Recommended)" and is also the default choice.
    EXPECT_EQ(names, QStringList({"FAT", "FAT32", "NTFS (Recommended)", "EXT4"}));
    EXPECT_EQ(systems->currentText(), "NTFS (Recommended)");
    EXPECT_EQ(text(driver.control(IdVolumeLabel)), "NEW DISK");
    EXPECT_TRUE(m_messages.shown.empty());
}

// In German every page, the wizard's buttons and the file-system list are translated, and the
// file system chosen is still known by its own name.
TEST_F(CreationPages, GermanPagesLeaveNothingInEnglish) {
    LanguageCheck::LanguageInUse german(getPelkFactory()->createLanguage(),
                                        LanguageCheck::shippedFile("German"));
    ASSERT_TRUE(german.loaded());
    tWizardDriver driver(m_handler);
    // Lists every text on the wizard that the German table would have translated but that still
    // shows in English.
    auto english = [&] {
        return LanguageCheck::textsLeftInEnglish(&driver.wizard(), german.table());
    };
    EXPECT_EQ(english(), std::vector<std::string>()) << "location page";
    EXPECT_EQ(Desktop::findControl<QPushButton>(&driver.wizard(), PelkWizard::kIdNext)->text(),
              "&Weiter >");
    driver.type(IdPath, path("ntfs/new.qvc"));
    driver.next();
    ASSERT_EQ(driver.page(), PageSecurity) << testing::PrintToString(m_messages.texts());
    EXPECT_EQ(english(), std::vector<std::string>()) << "security page";
    driver.type(IdPassword, "long enough");
    driver.type(IdConfirmation, "long enough");
    driver.next();
    ASSERT_EQ(driver.page(), PageOptions) << testing::PrintToString(m_messages.texts());
    EXPECT_EQ(english(), std::vector<std::string>()) << "options page";
    driver.next();
    ASSERT_EQ(driver.page(), PageFileSystem);
    EXPECT_EQ(english(), std::vector<std::string>()) << "file system page";
    // Shown translated, yet the parameters store the English entry, as read by the same
    // onLeavePage call that Finish makes first.
    EXPECT_EQ(driver.control<QComboBox>(IdFileSystem)->currentText(), "NTFS (empfohlen)");
    // What Finish reads first.
    ASSERT_TRUE(m_handler.onLeavePage(PageFileSystem, driver.wizard().page(PageFileSystem)));
    EXPECT_EQ(m_handler.params().fileSystem, "NTFS (Recommended)");
}

// A RAM container: no path, cipher None with its fields disabled, no file options, never a
// favourite.
TEST_F(CreationPages, ARamContainerNeedsNoPathNorPasswordAndIsNoFavourite) {
    tWizardDriver driver(m_handler);
    driver.click(IdRamContainer);
    EXPECT_FALSE(driver.control(IdPath)->isEnabled());
    EXPECT_FALSE(driver.control(IdBrowsePath)->isEnabled());
    driver.type(IdSize, "8");
    driver.next();
    ASSERT_EQ(driver.page(), PageSecurity) << testing::PrintToString(m_messages.texts());
    // A RAM container starts on index 0, the None cipher, with the password fields off.
    EXPECT_EQ(driver.control<QComboBox>(IdAlgorithm)->currentIndex(), 0);
    for (const int id :
         {IdPassword, IdConfirmation, IdGenerateKey, IdKeyWarning, IdKeyfile, IdBrowseKeyfile})
        EXPECT_FALSE(driver.control(id)->isEnabled()) << id;
    // "None" says plainly that nothing will be encrypted, while it is chosen.
    EXPECT_TRUE(driver.control(IdNoEncryptionWarning)->isVisible());
    EXPECT_NE(text(driver.control(IdNoEncryptionWarning)).indexOf("will not be encrypted"), -1);
    // Choosing a cipher asks for a password after all.
    driver.choose(IdAlgorithm, CipherIds::Aes256);
    EXPECT_TRUE(driver.control(IdPassword)->isEnabled());
    EXPECT_FALSE(driver.control(IdNoEncryptionWarning)->isVisible());
    driver.choose(IdAlgorithm, CipherIds::None);
    EXPECT_TRUE(driver.control(IdNoEncryptionWarning)->isVisible());
    driver.next();
    ASSERT_EQ(driver.page(), PageOptions) << testing::PrintToString(m_messages.texts());
    for (const int id : {IdFill, IdMountAfterCreation, IdMountAtStartup, IdAddToFavorites})
        EXPECT_FALSE(driver.control(id)->isEnabled()) << id;
    EXPECT_FALSE(driver.control<QCheckBox>(IdAddToFavorites)->isChecked());

    // Back to a file container: the options are open again.
    driver.back();
    driver.back();
    driver.click(IdFileContainer);
    EXPECT_TRUE(driver.control(IdPath)->isEnabled());
    driver.type(IdPath, path("ntfs/file.qvc"));
    // No password is typed: None is still chosen on the security page, and None needs none.
    driver.next();
    driver.next();
    ASSERT_EQ(driver.page(), PageOptions) << testing::PrintToString(m_messages.texts());
    for (const int id : {IdFill, IdMountAfterCreation, IdMountAtStartup, IdAddToFavorites})
        EXPECT_TRUE(driver.control(id)->isEnabled()) << id;
}

TEST_F(CreationPages, FlashModeStartsOnTheChosenDrive) {
    // 3 × 1024 MiB plus one byte short of another MiB. The size shows 3072, so the partial MB is
    // dropped. The path is the drive's root with /NewDisk.qvc.
    m_handler.setFlashDrive(tFlashDrive{"/media/user/STICK", 3 * 1024 * MiB + MiB - 1});
    {
        tWizardDriver driver(m_handler);
        EXPECT_EQ(text(driver.control(IdPath)), "/media/user/STICK/NewDisk.qvc");
        EXPECT_EQ(text(driver.control(IdSize)), "3072");
    }
    // Without a flash drive the next run shows the plain defaults again.
    m_handler.setFlashDrive(std::nullopt);
    tWizardDriver plain(m_handler);
    EXPECT_EQ(text(plain.control(IdPath)), "");
    EXPECT_EQ(text(plain.control(IdSize)), "650");
}

// The table shows the limits through the page. FAT takes up to 2048 MB and FAT32 up to 4096, while
// NTFS takes 5000. Free space counts a replaced file but not a subcontainer's target, which is
// kept. A free space that cannot be asked counts as none, so even 1 MB is too large.
TEST_F(CreationPages, LocationChecks) {
    const char* invalidSize = "Container size is invalid";
    const char* tooLarge =
        "Container size is too large\r\nPlease set another size or change container's location";
    const char* tooBig = "Too big file size for destination disk file system";
    const char* noSub = "Subcontainer path is invalid\r\nPlease enter path of existing container";
    const struct {
        int kind;
        const char* file; // under the temporary folder; empty: none typed
        const char* size;
        const char* message; // null: the page is left
    } cases[] = {
        {IdFileContainer, "ntfs/a.qvc", "0", invalidSize},
        {IdFileContainer, "ntfs/a.qvc", "many", invalidSize},
        {IdFileContainer, "ntfs/a.qvc", "-5", invalidSize},
        {IdFileContainer, "", "10", "Container path is invalid"},
        {IdFileContainer, "ntfs/a.qvc", "700 MB (CD700)", nullptr},
        {IdFileContainer, "fat32/a.qvc", "3000", nullptr},
        {IdFileContainer, "fat32/a.qvc", "4096", nullptr},
        {IdFileContainer, "fat32/a.qvc", "5000", tooBig},
        {IdFileContainer, "fat/a.qvc", "2048", nullptr},
        {IdFileContainer, "fat/a.qvc", "2049", tooBig},
        {IdFileContainer, "ntfs/a.qvc", "5000", nullptr},
        {IdFileContainer, "small/a.qvc", "50", nullptr},
        {IdFileContainer, "small/a.qvc", "51", tooLarge},
        {IdFileContainer, "small/existing.qvc", "150", nullptr}, // replaced: its 100 MB count
        {IdFileContainer, "small/existing.qvc", "151", tooLarge},
        {IdFileContainer, "unknown/a.qvc", "1", tooLarge}, // free space unknown: none
        // The folder is named, not taken for a lack of space.
        {IdFileContainer, "missing/a.qvc", "10", "@The folder for the container does not exist:\r\n@missing"},
        {IdFileContainer, "keyfile/a.qvc", "10",
         "@The path for the container does not name a folder:\r\n@keyfile"},
        {IdHiddenSubcontainer, "", "10", noSub},
        {IdHiddenSubcontainer, "small/missing.qvc", "10", noSub},
        {IdHiddenSubcontainer, "small", "10", noSub}, // a folder
        {IdHiddenSubcontainer, "ntfs/mounted.qvc", "10",
         "Source container that you have selected\r\nfor creating subcontainer is "
         "used.\r\nPlease unmount it and try again"},
        {IdHiddenSubcontainer, "small/existing.qvc", "50", nullptr},
        {IdHiddenSubcontainer, "small/existing.qvc", "51", tooLarge}, // kept, not replaced
        {IdRamContainer, "", "4481 MB (DVD+R)", nullptr},
        {IdRamContainer, "", "0", invalidSize},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.size);
        m_messages.shown.clear();
        tWizardDriver driver(m_handler);
        driver.click(c.kind);
        // An empty file entry leaves the path empty instead of naming the temporary folder.
        driver.type(IdPath, *c.file != '\0' ? path(c.file) : "");
        driver.type(IdSize, c.size);
        driver.next();
        if (c.message == nullptr) {
            EXPECT_EQ(driver.page(), PageSecurity) << testing::PrintToString(m_messages.texts());
            // The stored size is the parsed one, e.g. 700 for "700 MB (CD700)".
            EXPECT_EQ(m_handler.params().size, parseSizeText(c.size));
            continue;
        }
        EXPECT_EQ(driver.page(), PageLocation);
        ASSERT_EQ(m_messages.shown.size(), 1u);
        // "@" marks a path under the temporary folder.
        std::string expected = c.message;
        if (expected.front() == '@') {
            expected = expected.substr(1);
            const size_t at = expected.find('@');
            expected = expected.substr(0, at) + path(expected.substr(at + 1));
        }
        EXPECT_EQ(m_messages.shown[0].text, expected);
        EXPECT_EQ(m_messages.shown[0].caption, "Error");
        // Every location failure uses the "Error" caption with OK and the exclamation icon.
        EXPECT_EQ(m_messages.shown[0].flags,
                  PelkUtilities::MbOk | PelkUtilities::MbIconExclamation);
    }
}

// A folder the user cannot write is refused on the first page with the system's reason (the
// tests run as root, who may write anywhere: the answer is given here).
TEST_F(CreationPages, AFolderThatCannotBeWrittenIsNamedOnTheFirstPage) {
    // The refusal names the folder, path("ntfs"), and then the system's reason from strerror.
    tDiskQueries disk;
    disk.freeBytes = [](const std::string&) { return std::optional<uint64_t>(1000 * MiB); };
    disk.folderAccess = [](const std::string&) { return EACCES; };
    m_handler.setDiskQueries(disk);
    tWizardDriver driver(m_handler);
    driver.type(IdPath, path("ntfs/a.qvc"));
    driver.type(IdSize, "10");
    driver.next();
    EXPECT_EQ(driver.page(), PageLocation);
    ASSERT_EQ(m_messages.shown.size(), 1u);
    EXPECT_EQ(m_messages.shown[0].text, "The container cannot be created in this folder:\r\n" +
                                            path("ntfs") + "\r\n" + std::strerror(EACCES));
}

// Asks the real system: an existing folder gives 0, a missing one ENOENT, and a plain file
// ENOTDIR.
TEST(CreationFolderAccess, TellsWhyAFolderCannotHoldANewFile) {
    TestSupport::TempDir dir;
    std::ofstream(dir.file("plain"));
    EXPECT_EQ(folderAccessError(dir.path()), 0);
    EXPECT_EQ(folderAccessError(dir.file("missing")), ENOENT);
    EXPECT_EQ(folderAccessError(dir.file("plain")), ENOTDIR);
}

TEST_F(CreationPages, SecurityChecks) {
    // 5000 characters is refused as too long for the driver.
    const std::string longPassword(5000, 'x');
    const struct {
        const char* name;
        uint32_t cipher;
        std::string password;
        std::string confirmation;
        std::string keyfile; // "@" + name: under the temporary folder
        bool weakAllowed;
        const char* message;
        unsigned icon;
    } cases[] = {
        {"differ", CipherIds::Aes256, "password1", "password2", "", false,
         "Password and confirmation are not equal", PelkUtilities::MbIconExclamation},
        {"empty", CipherIds::Aes256, "", "", "", false, "Password can not be empty",
         PelkUtilities::MbIconError},
        {"empty even when weak ones are allowed", CipherIds::Twofish256, "", "", "", true,
         "Password can not be empty", PelkUtilities::MbIconError},
        {"seven characters", CipherIds::Aes256, "1234567", "1234567", "", false,
         "Password must be as least 8 characters long", PelkUtilities::MbIconExclamation},
        {"seven characters, weak allowed", CipherIds::Aes256, "1234567", "1234567", "", true,
         nullptr, 0},
        {"eight accented letters", CipherIds::Aes256, "äöüäöüäö", "äöüäöüäö", "", false, nullptr,
         0},
        {"too long for the driver", CipherIds::Aes256, longPassword, longPassword, "", false,
         "Password is too long", PelkUtilities::MbIconExclamation},
        {"keyfile missing", CipherIds::Aes256, "long enough", "long enough", "@missing", false,
         "Invalid secret keyfile path", PelkUtilities::MbIconExclamation},
        {"keyfile a folder", CipherIds::Aes256, "long enough", "long enough", "@ntfs", false,
         "Invalid secret keyfile path", PelkUtilities::MbIconExclamation},
        {"keyfile present", CipherIds::Aes256, "long enough", "long enough", "@keyfile", false,
         nullptr, 0},
        // No cipher: no password, whatever was typed, and the keyfile is not looked at.
        {"no cipher", CipherIds::None, "abc", "abd", "@missing", false, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_messages.shown.clear();
        // Secret keyfiles are allowed in every case so the keyfile field can be typed into.
        m_handler.setSettings({c.weakAllowed, true});
        tWizardDriver driver(m_handler);
        driver.type(IdPath, path("ntfs/a.qvc"));
        driver.next();
        ASSERT_EQ(driver.page(), PageSecurity);
        driver.choose(IdAlgorithm, static_cast<int>(c.cipher));
        driver.type(IdPassword, c.password);
        driver.type(IdConfirmation, c.confirmation);
        // An '@' prefix names a file under the temporary folder; an empty keyfile stays empty.
        driver.type(IdKeyfile, c.keyfile.empty() || c.keyfile[0] != '@'
                                   ? c.keyfile
                                   : path(c.keyfile.substr(1)));
        driver.next();
        if (c.message == nullptr) {
            EXPECT_EQ(driver.page(), PageOptions) << testing::PrintToString(m_messages.texts());
            // With None the typed "abc" is not kept: the parameters hold no password.
            if (c.cipher == CipherIds::None) {
                EXPECT_TRUE(m_handler.params().password.empty());
            }
            continue;
        }
        EXPECT_EQ(driver.page(), PageSecurity);
        ASSERT_EQ(m_messages.shown.size(), 1u);
        EXPECT_EQ(m_messages.shown[0].text, c.message);
        EXPECT_EQ(m_messages.shown[0].flags, PelkUtilities::MbOk | c.icon);
    }
}

// one.qvc has a single slot and full.qvc five. plain.qvc is 8192 bytes of 'p' with no header,
// refused with the same message as a full container. A password already opening any slot is
// refused.
TEST_F(CreationPages, ASubcontainerNeedsAFreeSlotAndAPasswordNotYetUsed) {
    makeContainer(path("small/one.qvc"), "first password", 1);
    makeContainer(path("small/full.qvc"), "first password", 5);
    std::ofstream(path("small/plain.qvc")) << std::string(8192, 'p');
    const struct {
        const char* file;
        const char* password;
        const char* message;
    } cases[] = {
        {"small/one.qvc", "first password",
         "Password you entered is already used in this container"},
        {"small/one.qvc", "second password", nullptr},
        {"small/full.qvc", "slot3 password",
         "Password you entered is already used in this container"},
        {"small/full.qvc", "another password",
         "Too many subcontainers in this container\r\nor invalid container file"},
        {"small/plain.qvc", "another password",
         "Too many subcontainers in this container\r\nor invalid container file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " / " + c.password);
        m_messages.shown.clear();
        // The size is compared after the checks, which may open the header but must not write to
        // the file.
        const auto before = std::filesystem::file_size(path(c.file));
        tWizardDriver driver(m_handler);
        driver.click(IdHiddenSubcontainer);
        driver.type(IdPath, path(c.file));
        // 1 MB fits the space left in "small".
        driver.type(IdSize, "1");
        driver.next();
        ASSERT_EQ(driver.page(), PageSecurity) << testing::PrintToString(m_messages.texts());
        driver.type(IdPassword, c.password);
        driver.type(IdConfirmation, c.password);
        driver.next();
        EXPECT_EQ(driver.page(), c.message == nullptr ? PageOptions : PageSecurity);
        if (c.message != nullptr) {
            ASSERT_EQ(m_messages.shown.size(), 1u);
            EXPECT_EQ(m_messages.shown[0].text, c.message);
        } else {
            EXPECT_TRUE(m_messages.shown.empty()) << testing::PrintToString(m_messages.texts());
        }
        EXPECT_EQ(std::filesystem::file_size(path(c.file)), before) << "checks write nothing";
    }
}

// Each run draws a new key from the system's random source when the security page first shows.
TEST_F(CreationPages, EveryRunHasItsOwnKey) {
    std::vector<PelkContainers::tContainerKey> keys;
    for (int run = 0; run < 2; ++run) {
        tWizardDriver driver(m_handler);
        driver.type(IdPath, path("ntfs/a.qvc"));
        driver.next();
        ASSERT_EQ(driver.page(), PageSecurity);
        keys.push_back(m_handler.params().key);
        // Back and forth within a run keeps it.
        driver.back();
        driver.next();
        EXPECT_EQ(m_handler.params().key, keys.back());
    }
    EXPECT_NE(keys[0], keys[1]);
    EXPECT_NE(keys[0], PelkContainers::tContainerKey{});
}

// The typed passwords do not stay in the wizard once it is cancelled.
TEST_F(CreationPages, CancelWipesThePasswords) {
    tWizardDriver driver(m_handler);
    driver.type(IdPath, path("ntfs/a.qvc"));
    driver.next();
    driver.type(IdPassword, "long enough");
    driver.type(IdConfirmation, "long enough");
    driver.next();
    ASSERT_EQ(m_handler.params().password, "long enough");
    // The wizard is on the options page here, yet cancelling still empties the parameters and the
    // security page's edits.
    driver.cancel();
    EXPECT_TRUE(m_handler.params().password.empty());
    EXPECT_TRUE(m_handler.params().confirmation.empty());
    auto* security = driver.wizard().page(PageSecurity);
    EXPECT_TRUE(Desktop::findControl<QLineEdit>(security, IdPassword)->text().isEmpty());
    EXPECT_TRUE(Desktop::findControl<QLineEdit>(security, IdConfirmation)->text().isEmpty());
}
