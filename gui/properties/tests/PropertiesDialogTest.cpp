// The properties dialog end to end: a password, letter or cipher change written to a real
// container, checked by opening and mounting it again; a stopped change offered to finish.
#include "ContainerProperties.h"
#include "HeaderOperations.h"
#include "RecodeJournal.h"

#include "CContainerPropertiesDlg.h"
#include "ControlIds.h"
#include "DialogFixture.h"

#include "ui/ControlId.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <set>

using namespace PropertiesTests;
using PelkContainers::CContainerProperties;
using QuorlinProperties::CContainerPropertiesDlg;
namespace mb = PelkUtilities;

namespace {

constexpr char Saved[] = "Changes were successfuly saved";
constexpr char AlreadyUsed[] = "Password you entered is already used in this container";
constexpr char InUse[] = "Container is used. Please, unmount it and try again";

// The slot a password opens, as the file holds it now; false when it opens none.
bool slotOf(const std::string& file, const std::string& password, Qvc::KeySlot& slot) {
    PelkContainers::tHeaderImage image;
    if (!PelkContainers::openAnySlot(password.c_str(), image, file))
        return false;
    slot = image.slot();
    return true;
}

QComboBox* combo(QWidget& dialog, int id) {
    return Desktop::findControl<QComboBox>(&dialog, id);
}

// Stops a change after some blocks, as a failing disk would: the journal stays.
class CFailingWrites final : public PelkContainers::IRecodeObserver {
public:
    explicit CFailingWrites(int blocksBeforeFailure) : m_left(blocksBeforeFailure) {}
    void progress(uint64_t, uint64_t) override {}
    bool writeBlock(const PelkContainers::FileHandle& file, const uint8_t* data, size_t length,
                    uint64_t offset) override {
        return m_left-- > 0 && file.writeAt(data, length, offset);
    }

private:
    int m_left;
};

class PropertiesDialog : public DialogFixture {
protected:
    // A container with a file on it, written through a real mount.
    std::string containerWithFile(const std::string& name, int cipher, std::string& content) {
        content = sample(700 * 1024 + 77, static_cast<unsigned>(cipher));
        if (!create(name, cipher) || !mount(name, 'R'))
            return {};
        writeAll(drive('R') + "/kept.bin", content);
        return unmount('R') ? path(name) : std::string();
    }

    void expectFileOnDisk(const std::string& name, const std::string& password,
                          const std::string& content) {
        ASSERT_TRUE(mount(name, 'S', password));
        EXPECT_TRUE(readAll(drive('S') + "/kept.bin") == content);
        EXPECT_TRUE(unmount('S'));
    }
};

// The current password, and for a subcontainer the outer container's, are refused and the
// question comes again; the next password is taken, and only it opens the slot after OK.
TEST_F(PropertiesDialog, APasswordAlreadyInTheContainerIsRefusedAndAskedAgain) {
    const struct {
        const char* name;
        bool subcontainer;
        const char* opensWith;
        const char* refused;
    } cases[] = {
        {"current password", false, Password, Password},
        {"outer password given to a subcontainer", true, "inner secret", Password},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(create("password.qvc", 1));
        if (c.subcontainer) {
            ASSERT_TRUE(addSubcontainer("password.qvc", c.opensWith));
        }
        const std::string file = path("password.qvc");
        m_asked.clear();
        m_secrets = {c.opensWith};
        CContainerPropertiesDlg dialog(false);
        ASSERT_TRUE(dialog.initialise(QString::fromStdString(file)));
        const int32_t slotIndex = dialog.properties().slotIndex();

        m_secrets = {c.refused, "brand new words"};
        dialog.changePassword();
        ASSERT_EQ(m_asked.size(), 1u);
        EXPECT_EQ(m_asked[0].text, AlreadyUsed);
        EXPECT_EQ(m_asked[0].caption, "Error");
        EXPECT_TRUE(dialog.properties().passwordChanged());

        dialog.accept();
        EXPECT_TRUE(wasAsked(Saved));
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        Qvc::KeySlot slot;
        EXPECT_FALSE(slotOf(file, c.opensWith, slot));
        ASSERT_TRUE(slotOf(file, "brand new words", slot));
        EXPECT_EQ(slot.dataOffset, dialog.properties().slot().dataOffset);
        // The outer slot keeps its password when a subcontainer's changes.
        if (c.subcontainer) {
            PelkContainers::tHeaderImage outer;
            ASSERT_TRUE(PelkContainers::openAnySlot(Password, outer, file));
            EXPECT_EQ(outer.slotIndex, 0);
            EXPECT_NE(slotIndex, 0);
        }
    }
}

// A new password follows the rule of the creation wizard and the command line: refused with
// its reason and asked again; weak ones pass only with the user's setting.
TEST_F(PropertiesDialog, ANewPasswordFollowsTheSharedPasswordRule) {
    const std::string sevenAccents = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
    const struct {
        const char* name;
        std::string typed;
        bool allowWeak;
        const char* refusal; // empty: taken
    } cases[] = {
        {"three letters", "abc", false, "Password must be as least 8 characters long"},
        {"seven accented letters (14 bytes)", sevenAccents, false,
         "Password must be as least 8 characters long"},
        {"empty, weak allowed", "", true, "Password can not be empty"},
        {"three letters, weak allowed", "abc", true, ""},
        {"eight accented letters", sevenAccents + "\xC3\xA9", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(create("rule.qvc", 1));
        m_secrets = {Password};
        CContainerPropertiesDlg dialog(false);
        dialog.setAllowWeakPasswords(c.allowWeak);
        ASSERT_TRUE(dialog.initialise(QString::fromStdString(path("rule.qvc"))));
        m_asked.clear();
        m_secrets = {c.typed}; // a refusal asks again: then the user cancels
        dialog.changePassword();
        if (*c.refusal == '\0') {
            EXPECT_TRUE(m_asked.empty());
            EXPECT_TRUE(dialog.properties().passwordChanged());
            continue;
        }
        ASSERT_EQ(m_asked.size(), 1u);
        EXPECT_EQ(m_asked[0].text, c.refusal);
        EXPECT_EQ(m_asked[0].caption, "Error");
        EXPECT_FALSE(dialog.properties().passwordChanged());
    }
}

// Cancelling the password question changes nothing; OK then has nothing to save.
TEST_F(PropertiesDialog, CancellingThePasswordQuestionLeavesTheFileAsItWas) {
    ASSERT_TRUE(create("cancel.qvc", 1));
    const std::string before = readAll(path("cancel.qvc"));
    m_secrets = {Password};
    CContainerPropertiesDlg dialog(false);
    ASSERT_TRUE(dialog.initialise(QString::fromStdString(path("cancel.qvc"))));
    m_secrets.clear();
    dialog.changePassword();
    EXPECT_FALSE(dialog.properties().passwordChanged());
    dialog.accept();
    EXPECT_TRUE(m_asked.empty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(readAll(path("cancel.qvc")) == before);
}

// The letter list marks letters in use; a new default letter rewrites the slot alone.
TEST_F(PropertiesDialog, ALetterChangeRewritesTheSlotAndLeavesTheDataArea) {
    ASSERT_TRUE(create("letter.qvc", 7));
    ASSERT_TRUE(create("busy.qvc", 1));
    ASSERT_TRUE(mount("busy.qvc", 'M'));
    const std::string before = readAll(path("letter.qvc"));

    m_secrets = {Password};
    CContainerPropertiesDlg dialog(false);
    ASSERT_TRUE(dialog.initialise(QString::fromStdString(path("letter.qvc"))));
    QComboBox* letters = combo(dialog, QuorlinProperties::kIdLetterCombo);
    ASSERT_NE(letters, nullptr);
    ASSERT_EQ(letters->count(), 27);
    EXPECT_EQ(letters->itemText(0), "First free letter");
    EXPECT_EQ(letters->itemText('M' - 'A' + 1), "M: (busy)");
    EXPECT_EQ(letters->itemText('K' - 'A' + 1), "K:");
    EXPECT_EQ(letters->currentIndex(), 0);
    EXPECT_EQ(combo(dialog, QuorlinProperties::kIdAlgorithmCombo)->currentIndex(), 7);

    letters->setCurrentIndex('K' - 'A' + 1);
    dialog.accept();
    EXPECT_TRUE(wasAsked(Saved));
    const std::string after = readAll(path("letter.qvc"));
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(after.compare(512, std::string::npos, before, 512, std::string::npos) == 0);
    EXPECT_NE(after.substr(0, 512), before.substr(0, 512));
    Qvc::KeySlot slot;
    ASSERT_TRUE(slotOf(path("letter.qvc"), Password, slot));
    EXPECT_EQ(slot.driveLetter, 'K');
    EXPECT_EQ(slot.cipherId, 7u);
}

// AES to Twofish through the dialog: the warning, a progress window while the owner is
// disabled, the saved message; the file on the disk reads back after a mount.
TEST_F(PropertiesDialog, ACipherChangeRecodesTheDiskWhichThenMountsWithItsFiles) {
    std::string content;
    const std::string file = containerWithFile("cipher.qvc", 1, content);
    ASSERT_FALSE(file.empty());
    m_secrets = {Password};
    CContainerPropertiesDlg dialog(false);
    ASSERT_TRUE(dialog.initialise(QString::fromStdString(file)));
    dialog.show();

    // Same cipher again: nothing to recode.
    combo(dialog, QuorlinProperties::kIdAlgorithmCombo)->setCurrentIndex(1);
    EXPECT_FALSE(dialog.properties().cipherChanged());
    combo(dialog, QuorlinProperties::kIdAlgorithmCombo)->setCurrentIndex(7);
    EXPECT_TRUE(dialog.properties().cipherChanged());

    // The first answer is No: back in the dialog, nothing written.
    const std::string before = readAll(file);
    m_answers = {mb::IdNo};
    dialog.accept();
    EXPECT_TRUE(wasAsked(CContainerProperties::CipherWarning));
    EXPECT_FALSE(wasAsked(Saved));
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_TRUE(readAll(file) == before);

    // Then Yes. The recode pumps the event loop, so a timer sees its window.
    bool progressSeen = false;
    std::set<std::string> percentsShown;
    bool ownerDisabledMeanwhile = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() &&
                window->windowTitle() == CContainerProperties::ProgressTitle) {
                progressSeen = true;
                for (QLabel* label : window->findChildren<QLabel*>()) {
                    if (label->text().endsWith("% done"))
                        percentsShown.insert(label->text().toStdString());
                }
                ownerDisabledMeanwhile = ownerDisabledMeanwhile || !dialog.isEnabled();
            }
    });
    watch.start(0);
    m_asked.clear();
    m_answers = {mb::IdYes};
    dialog.accept();
    watch.stop();
    EXPECT_TRUE(progressSeen);
    EXPECT_FALSE(percentsShown.empty()) << "the progress window says how far it is";
    EXPECT_TRUE(ownerDisabledMeanwhile);
    EXPECT_TRUE(dialog.isEnabled());
    ASSERT_TRUE(wasAsked(Saved)) << (m_asked.empty() ? "" : m_asked.back().text);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(PelkContainers::CRecodeJournal::exists(file));
    Qvc::KeySlot slot;
    ASSERT_TRUE(slotOf(file, Password, slot));
    EXPECT_EQ(slot.cipherId, 7u);
    expectFileOnDisk("cipher.qvc", Password, content);
}

// AES to None with an empty new password: the disk mounts with the empty password.
TEST_F(PropertiesDialog, ToNoneWithAnEmptyPasswordMountsWithAnEmptyPassword) {
    std::string content;
    const std::string file = containerWithFile("plain.qvc", 1, content);
    ASSERT_FALSE(file.empty());
    m_secrets = {Password};
    CContainerPropertiesDlg dialog(false);
    ASSERT_TRUE(dialog.initialise(QString::fromStdString(file)));
    // An unencrypted container needs no password: "None" first, then the empty password.
    combo(dialog, QuorlinProperties::kIdAlgorithmCombo)->setCurrentIndex(0);
    m_secrets = {""};
    dialog.changePassword();
    EXPECT_TRUE(dialog.properties().passwordChanged());
    m_answers = {mb::IdYes};
    dialog.accept();
    ASSERT_TRUE(wasAsked(Saved)) << (m_asked.empty() ? "" : m_asked.back().text);
    Qvc::KeySlot slot;
    ASSERT_TRUE(slotOf(file, "", slot));
    EXPECT_EQ(slot.cipherId, 0u);
    EXPECT_FALSE(slotOf(file, Password, slot));
    // The data area is plain now: the file's bytes are on the disk as they are.
    EXPECT_NE(readAll(file).find(content.substr(0, 4096)), std::string::npos);
    ASSERT_TRUE(mount("plain.qvc", 'S', ""));
    EXPECT_TRUE(readAll(drive('S') + "/kept.bin") == content);
}

// A change that stopped half way: the dialog offers to finish it, or to roll it back, before
// it asks anything else; refusing both leaves it pending.
TEST_F(PropertiesDialog, AStoppedChangeIsOfferedToFinishOrRollBack) {
    const struct {
        const char* name;
        std::deque<int> answers;
        bool opens;
        uint32_t cipherAfter;
    } cases[] = {
        {"finish", {mb::IdYes, mb::IdOk}, true, 7},
        {"roll back", {mb::IdNo, mb::IdYes, mb::IdOk}, true, 1},
        {"neither", {mb::IdNo, mb::IdNo}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string content;
        const std::string file = containerWithFile("pending.qvc", 1, content);
        ASSERT_FALSE(file.empty());
        {
            CContainerProperties properties;
            ASSERT_EQ(properties.open(file, Password), CContainerProperties::tOpenResult::Opened);
            properties.selectCipher(7);
            CFailingWrites failing(2);
            ASSERT_EQ(properties.save([] { return true; }, failing),
                      CContainerProperties::tSaveResult::RecodeFailed);
            ASSERT_TRUE(PelkContainers::CRecodeJournal::exists(file));
        }
        m_asked.clear();
        m_answers = c.answers;
        m_secrets = {Password};
        CContainerPropertiesDlg dialog(false);
        ASSERT_EQ(dialog.initialise(QString::fromStdString(file)), c.opens);
        ASSERT_FALSE(m_asked.empty());
        EXPECT_NE(m_asked[0].text.find("did not finish"), std::string::npos) << m_asked[0].text;
        EXPECT_NE(m_asked[0].text.find("Twofish"), std::string::npos) << m_asked[0].text;
        if (!c.opens) {
            EXPECT_TRUE(PelkContainers::CRecodeJournal::exists(file));
            EXPECT_TRUE(m_secretKinds.empty());
            continue;
        }
        // The password the change was finished with opens the slot: asked once.
        EXPECT_EQ(m_secretKinds.size(), 1u);
        EXPECT_FALSE(PelkContainers::CRecodeJournal::exists(file));
        EXPECT_EQ(combo(dialog, QuorlinProperties::kIdAlgorithmCombo)->currentIndex(),
                  static_cast<int>(c.cipherAfter));
        expectFileOnDisk("pending.qvc", Password, content);
        m_secretKinds.clear();
    }
}

// Cancel in the progress window stops the change at a window's edge with its journal kept;
// the next opening offers to finish it, and the disk's files are all there.
TEST_F(PropertiesDialog, CancelStopsTheChangeAndTheNextOpeningFinishesIt) {
    ASSERT_TRUE(create("stopped.qvc", 1, Password, 40)); // three windows of 16 MB
    const std::string file = path("stopped.qvc");
    m_secrets = {Password};
    CContainerPropertiesDlg dialog(false);
    ASSERT_TRUE(dialog.initialise(QString::fromStdString(file)));
    dialog.show();
    combo(dialog, QuorlinProperties::kIdAlgorithmCombo)->setCurrentIndex(7);
    int cancels = 0;
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible() || window->windowTitle() != CContainerProperties::ProgressTitle)
                continue;
            for (QPushButton* button : window->findChildren<QPushButton*>()) {
                if (button->isEnabled() && cancels == 0) {
                    ++cancels;
                    button->click();
                }
            }
        }
    });
    press.start(0);
    m_asked.clear();
    m_answers = {mb::IdYes};
    dialog.accept();
    press.stop();
    EXPECT_EQ(cancels, 1) << "the progress window offers Cancel";
    ASSERT_FALSE(m_asked.empty());
    EXPECT_NE(m_asked.back().text.find("was stopped"), std::string::npos) << m_asked.back().text;
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << "its slot is no longer the file's";
    ASSERT_TRUE(PelkContainers::CRecodeJournal::exists(file));
    uint32_t from = 0, to = 0;
    ASSERT_TRUE(PelkContainers::pendingCipherChange(file, from, to));
    EXPECT_EQ(to, 7u);

    m_asked.clear();
    m_answers = {mb::IdYes, mb::IdOk};
    m_secrets = {Password};
    CContainerPropertiesDlg again(false);
    ASSERT_TRUE(again.initialise(QString::fromStdString(file)));
    EXPECT_FALSE(PelkContainers::CRecodeJournal::exists(file));
    Qvc::KeySlot slot;
    ASSERT_TRUE(slotOf(file, Password, slot));
    EXPECT_EQ(slot.cipherId, 7u);
}

// A cipher change that cannot start (here: no room for its journal) leaves the file as it was
// and the dialog open, so the person can choose again or cancel.
TEST_F(PropertiesDialog, AChangeThatCannotStartReturnsToTheDialog) {
    ASSERT_TRUE(create("nostart.qvc", 1));
    const std::string file = path("nostart.qvc");
    const std::string before = readAll(file);
    std::filesystem::create_directory(PelkContainers::CRecodeJournal::pathFor(file) + ".new");
    m_secrets = {Password};
    CContainerPropertiesDlg dialog(false);
    ASSERT_TRUE(dialog.initialise(QString::fromStdString(file)));
    dialog.show();
    combo(dialog, QuorlinProperties::kIdAlgorithmCombo)->setCurrentIndex(7);
    m_asked.clear();
    m_answers = {mb::IdYes};
    dialog.accept();
    EXPECT_FALSE(wasAsked(Saved));
    ASSERT_GE(m_asked.size(), 2u);
    EXPECT_EQ(m_asked.back().caption, "Error");
    EXPECT_TRUE(dialog.isVisible()) << "back in the dialog";
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_TRUE(readAll(file) == before);
    EXPECT_FALSE(PelkContainers::CRecodeJournal::exists(file));
    std::filesystem::remove_all(PelkContainers::CRecodeJournal::pathFor(file) + ".new");
}

// "None" in the list says plainly that the disk's contents will not be encrypted.
TEST_F(PropertiesDialog, NoneWarnsThatNothingWillBeEncrypted) {
    ASSERT_TRUE(create("none.qvc", 1));
    m_secrets = {Password};
    CContainerPropertiesDlg dialog(false);
    ASSERT_TRUE(dialog.initialise(QString::fromStdString(path("none.qvc"))));
    dialog.show();
    auto* warning =
        Desktop::findControl<QLabel>(&dialog, QuorlinProperties::kIdNoEncryptionWarning);
    ASSERT_NE(warning, nullptr);
    EXPECT_FALSE(warning->isVisible());
    combo(dialog, QuorlinProperties::kIdAlgorithmCombo)->setCurrentIndex(0);
    EXPECT_TRUE(warning->isVisible());
    EXPECT_NE(warning->text().indexOf("will not be encrypted"), -1);
    combo(dialog, QuorlinProperties::kIdAlgorithmCombo)->setCurrentIndex(1);
    EXPECT_FALSE(warning->isVisible());
}

// Opening refusals close the dialog at once with the reason.
TEST_F(PropertiesDialog, AMountedContainerClosesTheDialogAWrongPasswordIsAskedAgain) {
    ASSERT_TRUE(create("refused.qvc", 1));
    ASSERT_TRUE(mount("refused.qvc", 'P'));
    {
        m_secrets = {Password};
        CContainerPropertiesDlg dialog(false);
        EXPECT_FALSE(dialog.initialise(QString::fromStdString(path("refused.qvc"))));
        ASSERT_EQ(m_asked.size(), 1u);
        EXPECT_EQ(m_asked[0].text, InUse);
        EXPECT_TRUE(m_secretKinds.empty()); // refused before the password is asked
    }
    ASSERT_TRUE(unmount('P'));
    m_asked.clear();
    {
        // A wrong password is said and asked again, naming the container; Cancel ends it.
        m_secrets = {"not the password"};
        m_secretKinds.clear();
        CContainerPropertiesDlg dialog(false);
        EXPECT_FALSE(dialog.initialise(QString::fromStdString(path("refused.qvc"))));
        ASSERT_EQ(m_asked.size(), 1u);
        EXPECT_EQ(m_asked[0].text, "Password is incorrect");
        EXPECT_EQ(m_secretKinds.size(), 2u);
        EXPECT_EQ(m_secretContainers.back(), path("refused.qvc"));
    }
    m_asked.clear();
    {
        m_secrets = {"not the password", Password};
        CContainerPropertiesDlg dialog(false);
        EXPECT_TRUE(dialog.initialise(QString::fromStdString(path("refused.qvc"))));
        EXPECT_EQ(m_asked.size(), 1u);
    }
    // The file comes from the open dialog when none is given; cancelling it ends quietly.
    m_asked.clear();
    {
        CContainerPropertiesDlg dialog(false);
        EXPECT_FALSE(dialog.initialise());
        ASSERT_EQ(m_fileRequests.size(), 1u);
        EXPECT_TRUE(m_fileRequests[0].filter.contains("*.qvc"));
        EXPECT_TRUE(m_asked.empty());
    }
}

} // namespace
