// Whole runs of the creation wizard on a private system: a file container, a subcontainer in it
// and a RAM container are created through the pages and the builder's dialog, then mounted
// through the drive-control library, written and read back.
#include "WizardDriver.h"

#include "ContainerLists.h"
#include "HeaderOperations.h"
#include "KeyfilePassword.h"
#include "PelkUtilities/IPelkFactory.h"
#include "drivecontrol/Corvend.h"
#include "testsupport/PrivateSystem.h"

#include <QCheckBox>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace CreationTests;

namespace {

constexpr uint64_t MiB = 1048576;

// Registers itself as the global container lists for as long as it lives and unregisters on
// destruction, so the fixture member covers exactly one test; favourites and startup entries are
// only recorded in memory, and save writes nothing.
class tRecordedLists final : public PelkContainers::IContainerLists {
public:
    tRecordedLists() { PelkContainers::setContainerLists(this); }
    ~tRecordedLists() { PelkContainers::setContainerLists(nullptr); }
    bool autoAddFavorite() override { return false; }
    // Answers from the recorded favourites, so a path added once reports as a favourite; the
    // subcontainer test relies on this to see the outer file not added twice.
    bool isFavourite(const std::string& path) override {
        return std::find(favourites.begin(), favourites.end(), path) != favourites.end();
    }
    void addFavourite(const std::string& path) override { favourites.push_back(path); }
    void addStartup(const std::string& path) override { startup.push_back(path); }
    void save() override {}

    std::vector<std::string> favourites;
    std::vector<std::string> startup;
};

// What a person enters on the four pages.
struct tChoices {
    int kind = IdFileContainer;
    std::string path;
    // Typed as text on the first page; the file test expects "8" to give a file of at least 8 MiB
    // plus 512 bytes.
    std::string size = "8";
    int cipher = 1; // AES
    std::string password = "wizard password";
    std::string keyfile;
    // Looked up with findText by chooseText, so it must equal an item's text exactly, or the
    // helper's assertion fails.
    QString letter = "First free letter";
    bool fill = false;
    bool mountAfterCreation = false;
    bool mountAtStartup = false;
    QString fileSystem = "EXT4";
};

class CreationRun : public ::testing::Test {
protected:
    // Boots the private system once for the whole suite, and only when nothing it needs is
    // missing; otherwise s_system stays null and each test's SetUp skips.
    static void SetUpTestSuite() {
        if (!TestSupport::PrivateSystem::missing().empty())
            return;
        s_system = new TestSupport::PrivateSystem();
        s_booted = s_system->boot();
    }
    static void TearDownTestSuite() {
        delete s_system;
        s_system = nullptr;
    }

    // The skip has to come before the assertion, because s_system is null when something is
    // missing; a failed boot fails every test with the host's log.
    void SetUp() override {
        if (std::string why = TestSupport::PrivateSystem::missing(); !why.empty())
            GTEST_SKIP() << why;
        ASSERT_TRUE(s_booted) << s_system->host().logText();
        PelkContainers::tCreationEnvironment environment;
        environment.createBuilder = [] { return getPelkFactory()->createBuilder(); };
        PelkContainers::setCreationEnvironment(std::move(environment));
        m_handler.setSettings({false, true});
    }
    // Unmounts only after a successful boot, so skipped tests never reach the drive-control
    // library.
    void TearDown() override {
        PelkContainers::setCreationEnvironment({});
        if (s_system != nullptr && s_booted)
            getPelkDriveControl()->unmountAll(true);
    }

    // Places test files under the private host's root, for example file("first.qvc") gives root +
    // "/first.qvc".
    static std::string file(const std::string& name) {
        return s_system->host().root() + "/" + name;
    }

    // Fills the pages; stays on the last one.
    void fillPages(tWizardDriver& driver, const tChoices& c) {
        driver.click(c.kind);
        driver.type(IdPath, c.path);
        driver.type(IdSize, c.size);
        driver.next();
        // Prints the message-box texts so a page refused by validation shows its reason.
        ASSERT_EQ(driver.page(), PageSecurity) << testing::PrintToString(m_messages.texts());
        driver.choose(IdAlgorithm, c.cipher);
        driver.type(IdPassword, c.password);
        driver.type(IdConfirmation, c.password);
        driver.type(IdKeyfile, c.keyfile);
        driver.next();
        ASSERT_EQ(driver.page(), PageOptions) << testing::PrintToString(m_messages.texts());
        driver.chooseText(IdLetter, c.letter);
        // RAM containers skip the fill and mount check boxes; every other kind sets all three from
        // the choices.
        if (c.kind != IdRamContainer) {
            driver.setChecked(IdFill, c.fill);
            driver.setChecked(IdMountAfterCreation, c.mountAfterCreation);
            driver.setChecked(IdMountAtStartup, c.mountAtStartup);
        }
        driver.next();
        ASSERT_EQ(driver.page(), PageFileSystem);
        driver.chooseText(IdFileSystem, c.fileSystem);
    }

    // Creates through the wizard; true when the wizard closed with the container made.
    bool create(const tChoices& c) {
        tWizardDriver driver(m_handler);
        fillPages(driver, c);
        // Needed because a fatal failure inside fillPages leaves the wizard on an earlier page.
        if (testing::Test::HasFatalFailure())
            return false;
        // Made before finish so its zero-interval timer is already polling when the builder's
        // dialog appears; the default press is OK, or Cancel only after a failed run.
        tBuilderButtons buttons;
        driver.finish();
        return !driver.wizard().isVisible() && driver.wizard().result() == QDialog::Accepted;
    }

    // Mounts with the password, writes a file, and reads it back after mounting again.
    static void writeAndReadBack(const std::string& container, const std::string& password,
                                 char letter) {
        const std::string text = "written on a disk the wizard made\n";
        // Round 0 mounts and writes the note, round 1 mounts again and compares it, so the text
        // must survive an unmount.
        for (int round = 0; round < 2; ++round) {
            PelkContainers::tHeaderImage image;
            ASSERT_TRUE(
                PelkContainers::mountAnySlot(password.c_str(), image, container, false, letter))
                << getLastError();
            const std::string note = s_system->drive(letter) + "/note.txt";
            if (round == 0) {
                std::ofstream(note) << text;
            } else {
                std::stringstream read;
                read << std::ifstream(note).rdbuf();
                EXPECT_EQ(read.str(), text);
            }
            ASSERT_TRUE(getPelkDriveControl()->unmountDisk(letter, true));
        }
    }

    // Shared by every test in the suite; s_system stays null when the system is missing.
    static inline TestSupport::PrivateSystem* s_system = nullptr;
    static inline bool s_booted = false;

    tWzdInterface m_handler;
    tMessages m_messages;
    // Each member lives for one test: m_messages answers message boxes with Yes or OK unless
    // scripted, and m_lists records what the creation adds.
    tRecordedLists m_lists;
};

bool contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

} // namespace

// A cancelled creation removes its file and keeps the wizard open; Finish again makes the
// container, which opens with the typed password and the keyfile, not with the password alone.
TEST_F(CreationRun, AFileContainerAfterACancelledFirstTry) {
    const std::string keyfile = file("wizard.key");
    std::ofstream(keyfile) << "the keyfile's bytes";
    tChoices c;
    c.path = file("first.qvc");
    c.keyfile = keyfile;
    c.fill = true;
    c.mountAtStartup = true;

    tWizardDriver driver(m_handler);
    fillPages(driver, c);
    {
        // Cancels once while the run is going; the default Yes to the confirmation ends the run,
        // so nothing is pressed after it.
        tBuilderButtons buttons(tBuilderButtons::Press::CancelWhileRunning);
        driver.finish();
        EXPECT_EQ(buttons.cancelsPressed(), 1);
        EXPECT_EQ(buttons.pressesAfterTheRun(), 0) << "Yes to the question ends it in one step";
    }
    EXPECT_TRUE(contains(m_messages.texts(), "Are you sure to cancel operation ?"));
    EXPECT_TRUE(contains(m_messages.texts(), "Can not create container"));
    EXPECT_FALSE(std::filesystem::exists(c.path));
    ASSERT_TRUE(driver.wizard().isVisible());
    EXPECT_EQ(driver.page(), PageFileSystem);

    // Cleared so the second Finish is judged only by the messages it shows itself.
    m_messages.shown.clear();
    {
        tBuilderButtons buttons;
        driver.finish();
    }
    ASSERT_FALSE(driver.wizard().isVisible()) << testing::PrintToString(m_messages.texts());
    EXPECT_TRUE(m_messages.shown.empty()) << testing::PrintToString(m_messages.texts());
    EXPECT_GE(std::filesystem::file_size(c.path), 8 * MiB + 512);
    EXPECT_EQ(m_lists.favourites, std::vector<std::string>{c.path});
    EXPECT_EQ(m_lists.startup, std::vector<std::string>{c.path});
    // K is the letter used for the mount below; nothing is mounted there because
    // mountAfterCreation stayed false.
    EXPECT_FALSE(getPelkDriveControl()->getDrive('K')) << "left unmounted as asked";

    // The passwords do not stay behind.
    EXPECT_TRUE(m_handler.params().password.empty());
    auto* security = driver.wizard().page(PageSecurity);
    EXPECT_TRUE(Desktop::findControl<QLineEdit>(security, IdPassword)->text().isEmpty());

    PelkContainers::tHeaderImage image;
    // With a keyfile, the typed password alone must not open any slot; the mount below uses the
    // password derived from both.
    EXPECT_FALSE(PelkContainers::openAnySlot(c.password.c_str(), image, c.path));
    writeAndReadBack(c.path, PelkContainers::deriveKeyfilePassword(c.password, keyfile), 'K');
}

TEST_F(CreationRun, ASubcontainerInAnExistingContainer) {
    // The outer container uses the defaults: 8, AES, EXT4.
    tChoices base;
    base.path = file("outer.qvc");
    base.password = "outer password";
    ASSERT_TRUE(create(base)) << testing::PrintToString(m_messages.texts());
    const auto outerSize = std::filesystem::file_size(base.path);

    tChoices sub;
    sub.kind = IdHiddenSubcontainer;
    sub.path = base.path;
    sub.size = "4";
    sub.password = "inner password";
    sub.cipher = 7; // Twofish
    sub.fileSystem = "FAT";
    ASSERT_TRUE(create(sub)) << testing::PrintToString(m_messages.texts());
    // The subcontainer lives in the same file, which must grow by at least the 4 MiB entered.
    EXPECT_GE(std::filesystem::file_size(base.path), outerSize + 4 * MiB);
    // The file was a favourite already: not added a second time.
    EXPECT_EQ(m_lists.favourites, std::vector<std::string>{base.path});

    // Both passwords open the same file, each at its own letter, and each must keep its own note.
    writeAndReadBack(base.path, sub.password, 'S');
    writeAndReadBack(base.path, base.password, 'O');

    // The same password again is refused on the security page.
    tWizardDriver driver(m_handler);
    driver.click(IdHiddenSubcontainer);
    driver.type(IdPath, base.path);
    driver.type(IdSize, "1");
    driver.next();
    driver.type(IdPassword, sub.password);
    driver.type(IdConfirmation, sub.password);
    // Cleared so the comparison below sees only the message from this Next.
    m_messages.shown.clear();
    driver.next();
    EXPECT_EQ(driver.page(), PageSecurity);
    EXPECT_EQ(m_messages.texts(),
              std::vector<std::string>{"Password you entered is already used in this container"});
}

TEST_F(CreationRun, ARamContainerIsMountedAtTheChosenLetter) {
    tChoices ram;
    ram.kind = IdRamContainer;
    // Index 0 with an empty password; a RAM container has no path and no list entries.
    ram.cipher = 0;
    ram.password.clear();
    ram.letter = "R:";
    ram.fileSystem = "FAT";
    ASSERT_TRUE(create(ram)) << testing::PrintToString(m_messages.texts());
    // Created RAM containers are mounted straight away at the chosen letter, without
    // writeAndReadBack.
    ASSERT_NE(getPelkDriveControl()->getDrive('R'), nullptr);
    const std::string note = s_system->drive('R') + "/note.txt";
    std::ofstream(note) << "in memory";
    std::stringstream read;
    read << std::ifstream(note).rdbuf();
    EXPECT_EQ(read.str(), "in memory");
    EXPECT_TRUE(m_lists.favourites.empty());
    EXPECT_TRUE(m_lists.startup.empty());
}

// The modal run: Cancel on the third page ends the wizard with nothing created.
TEST_F(CreationRun, CancelHalfWayLeavesNoFile) {
    const std::string path = file("never.qvc");
    bool reachedOptions = false;
    // runCreationWizard blocks in its own modal loop, so the pages are driven from a zero timer
    // that fires inside that loop; the ASSERT there only leaves the lambda.
    QTimer::singleShot(0, [&] {
        auto* wizard = qobject_cast<PelkWizard::CWizard*>(QApplication::activeModalWidget());
        ASSERT_NE(wizard, nullptr);
        auto page = [wizard] { return wizard->page(wizard->currentIndex()); };
        Desktop::findControl<QLineEdit>(page(), IdPath)->setText(QString::fromStdString(path));
        wizard->next();
        Desktop::findControl<QLineEdit>(page(), IdPassword)->setText("long enough");
        Desktop::findControl<QLineEdit>(page(), IdConfirmation)->setText("long enough");
        wizard->next();
        // Recorded before Cancel, so a validation refusal on the first two pages shows as a
        // failure with its messages.
        reachedOptions = wizard->currentIndex() == PageOptions;
        wizard->cancel();
    });
    EXPECT_FALSE(runCreationWizard(m_handler, nullptr));
    EXPECT_TRUE(reachedOptions) << testing::PrintToString(m_messages.texts());
    EXPECT_FALSE(std::filesystem::exists(path));
    // Cancelling must still wipe the password the person typed.
    EXPECT_TRUE(m_handler.params().password.empty());
}
