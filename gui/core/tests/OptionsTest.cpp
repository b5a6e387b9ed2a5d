// The options dialog against its own registry: what OK stores, what Cancel leaves, the pages'
// rules, and the hot key control's stored form.
#include "SettingsFixture.h"

#include "CWizard.h"
#include "PelkUtilities/MessageBox.h"
#include "options/CHotKeyEdit.h"
#include "options/HotKeyCodes.h"
#include "options/OptionsPages.h"
#include "options/tOptionsInterface.h"
#include "ui/ControlId.h"
#include "ui/Dialogs.h"
#include "ui/HotKeys.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <deque>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

using namespace CoreTests;
using PelkWizard::CWizard;
using QuorlinCore::tOptions;
using QuorlinGui::CHotKeyEdit;
namespace P = QuorlinGui::OptionsPages;
namespace mb = PelkUtilities;

namespace {

// The hot key control takes a key press and the record stores it in its 6 bytes; reading the
// bytes back shows the same combination.
TEST(HotKeyControl, KeyPressesRoundTripThroughTheStoredBytes) {
    // One key press holds three things: what the control stores, the modifiers the desktop grab
    // uses, and the text the control shows. The flag byte adds Shift 1, Ctrl 2, Alt 4 and Win 8,
    // as the rows show: Shift + Alt is 5, Ctrl + Shift is 3, and all four together are 0xF.
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::vector<uint8_t> stored; // enabled, 0, key low/high, flags low/high
        unsigned grab;               // the desktop's grab modifiers
        const char* text;
    };
    // Letters and digits store their upper-case character code (U is 0x55, 7 is 0x37), and
    // function keys run on from F12 at 0x7B to F24 at 0x87. Keypad keys get codes of their own, so
    // Num 3 is 0x63.
    const Case cases[] = {
        {Qt::Key_U,
         Qt::ShiftModifier | Qt::AltModifier,
         {1, 0, 0x55, 0, 5, 0},
         Desktop::ModShift | Desktop::ModAlt,
         "Shift + Alt + U"},
        {Qt::Key_G, Qt::ControlModifier, {1, 0, 0x47, 0, 2, 0}, Desktop::ModControl, "Ctrl + G"},
        {Qt::Key_F12,
         Qt::ControlModifier | Qt::ShiftModifier,
         {1, 0, 0x7B, 0, 3, 0},
         Desktop::ModControl | Desktop::ModShift,
         "Ctrl + Shift + F12"},
        {Qt::Key_F24, Qt::AltModifier, {1, 0, 0x87, 0, 4, 0}, Desktop::ModAlt, "Alt + F24"},
        {Qt::Key_Home, Qt::MetaModifier, {1, 0, 0x24, 0, 8, 0}, Desktop::ModWin, "Win + Home"},
        {Qt::Key_7,
         Qt::ControlModifier | Qt::AltModifier,
         {1, 0, 0x37, 0, 6, 0},
         Desktop::ModControl | Desktop::ModAlt,
         "Ctrl + Alt + 7"},
        {Qt::Key_3,
         Qt::AltModifier | Qt::KeypadModifier,
         {1, 0, 0x63, 0, 4, 0},
         Desktop::ModAlt,
         "Alt + Num 3"},
        {Qt::Key_Slash,
         Qt::ControlModifier | Qt::KeypadModifier,
         {1, 0, 0x6F, 0, 2, 0},
         Desktop::ModControl,
         "Ctrl + Num /"},
        {Qt::Key_Delete,
         Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier,
         {1, 0, 0x2E, 0, 0xF, 0},
         Desktop::ModControl | Desktop::ModAlt | Desktop::ModShift | Desktop::ModWin,
         "Win + Ctrl + Shift + Alt + Delete"},
        {Qt::Key_F5, Qt::NoModifier, {1, 0, 0x74, 0, 0, 0}, 0, "F5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CHotKeyEdit edit;
        QTest::keyClick(&edit, c.key, c.modifiers);
        tOptions::tHotKeyImpl record;
        record.enabled = true;
        record.virtualKey = edit.virtualKey();
        record.modifiers = edit.flags();
        EXPECT_EQ(QuorlinCore::encodeHotKey(record), c.stored);
        // The keypad is not a grab modifier: Alt + Num 3 grabs with ModAlt alone.
        EXPECT_EQ(QuorlinGui::systemModifiers(record.modifiers), c.grab);

        // Decoding the stored bytes into a fresh record and setting them on a second control must
        // give back the same key, flags and text, so the encoding loses nothing the control shows.
        tOptions::tHotKeyImpl read;
        ASSERT_TRUE(QuorlinCore::decodeHotKey(c.stored, read));
        CHotKeyEdit shown;
        shown.setHotKey(read.virtualKey, read.modifiers);
        EXPECT_EQ(shown.virtualKey(), edit.virtualKey());
        EXPECT_EQ(shown.flags(), edit.flags());
        EXPECT_EQ(shown.text().toStdString(), c.text);
    }
}

// Starts from Shift + Alt + U and sends keys the control must ignore; none of them, nor Ctrl
// pressed alone, may replace the combination.
TEST(HotKeyControl, KeysItDoesNotTakeLeaveTheCombination) {
    CHotKeyEdit edit;
    edit.setHotKey(0x55, QuorlinGui::HotKeyShift | QuorlinGui::HotKeyAlt);
    for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Escape, Qt::Key_Menu, Qt::Key_Shift, Qt::Key_CapsLock})
        QTest::keyClick(&edit, key);
    QTest::keyClick(&edit, Qt::Key_Control, Qt::ControlModifier); // a modifier alone
    EXPECT_EQ(edit.virtualKey(), 0x55);
    EXPECT_EQ(edit.flags(), QuorlinGui::HotKeyShift | QuorlinGui::HotKeyAlt);
    EXPECT_EQ(edit.text(), "Shift + Alt + U");

    QTest::keyClick(&edit, Qt::Key_Backspace); // clears, as the desktop's key fields do
    // Backspace sets both key and flags to 0, which the control shows as "None".
    EXPECT_EQ(edit.virtualKey(), 0);
    EXPECT_EQ(edit.flags(), 0);
    EXPECT_EQ(edit.text(), "None");
}

// The dialog over live settings that were saved once, so the store holds every value.
class OptionsDialog : public SettingsFixture {
protected:
    // Stores live settings with both hot keys at Shift + Alt (flags 5), on U and on G, plus one
    // startup and one favourite. It then installs responders for message boxes and file dialogs
    // and opens the dialog on these settings; tests that change m_live afterwards build a new
    // dialog to see the change.
    void SetUp() override {
        SettingsFixture::SetUp();
        m_live.programPath = "/opt/quorlin/bin/Quorlin";
        m_live.addHotKey(
            "HK_UnmountAll", [] {}, 0x55, 5);
        m_live.addHotKey(
            "HK_UnmountAllForcibly", [] {}, 0x47, 5);
        m_live.startups = {"/data/a.qvc"};
        m_live.favorites = {"/data/f.qvc"};
        m_live.autoUnmountIdlePeriod = 15;
        m_live.save();
        m_previousBoxes = mb::setMessageBoxResponder(
            [this](mb::HWND, const std::string& text, const std::string& caption, unsigned flags) {
                m_asked.push_back(caption + ": " + text);
                m_askedFlags.push_back(flags);
                // With no queued answer, a Yes/No box (its low four flag bits equal MbYesNo) is
                // answered No and any other box OK, so an unplanned question never confirms
                // anything.
                if (m_answers.empty())
                    return int((flags & 0xF) == mb::MbYesNo ? mb::IdNo : mb::IdOk);
                // Queued answers are used in order, one per box.
                const int answer = m_answers.front();
                m_answers.pop_front();
                return answer;
            });
        m_previousFiles =
            Desktop::setFileDialogResponder([this](const Desktop::tFileDialogRequest& r) {
                // Each file dialog records its filter and returns the next queued path; an empty
                // queue returns an empty path, which adds nothing to the startup list.
                m_filters.push_back(r.filter);
                if (m_files.empty())
                    return QString();
                const QString file = m_files.front();
                m_files.pop_front();
                return file;
            });
        // The handler works on m_live itself, so what OK stores is checked both in the store and
        // in m_live.
        m_handler = std::make_unique<QuorlinGui::tOptionsInterface>(m_live);
        m_dialog = m_handler->createDialog(nullptr);
        m_dialog->show();
    }
    // The dialog is destroyed first; then the responders that capture this fixture are put back,
    // before the base fixture tears down its store.
    void TearDown() override {
        m_dialog.reset();
        mb::setMessageBoxResponder(m_previousBoxes);
        Desktop::setFileDialogResponder(m_previousFiles);
        SettingsFixture::TearDown();
    }

    // Brings a page to the front as a click on its tab does.
    PelkWizard::CWizardPage* open(int index) {
        m_dialog->findChild<QTabWidget*>()->setCurrentIndex(index);
        EXPECT_EQ(m_dialog->currentIndex(), index);
        return m_dialog->page(index);
    }
    // Looks the id up within one page only, since ids repeat across pages, and reports a missing
    // control as a failure; the caller still receives nullptr in that case.
    template <typename T = QWidget> T* control(int page, int id) {
        T* found = Desktop::findControl<T>(m_dialog->page(page), id);
        EXPECT_NE(found, nullptr) << "page " << page << " control " << id;
        return found;
    }
    void click(int page, int id) { control<QAbstractButton>(page, id)->click(); }
    void pressOk() {
        Desktop::findControl<QPushButton>(m_dialog.get(), PelkWizard::kIdOk)->click();
    }
    void pressCancel() {
        Desktop::findControl<QPushButton>(m_dialog.get(), PelkWizard::kIdCancel)->click();
    }

    // Reads the raw store file, so Cancel can be checked byte for byte.
    std::string storeFile() const {
        std::ifstream in(m_root + "/config/quorlin/user.reg", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Every value the settings write, as the store holds it.
    std::map<std::string, std::vector<BYTE>> storedValues() const {
        static const std::pair<const char*, const char*> Names[] = {
            {"General", "MinimizeOnClose"},
            {"General", "AutoAddFavorite"},
            {"General", "ProtectContainers"},
            {"General", "AllowSecretKeyFiles"},
            {"General", "AllowWeakPasswords"},
            {"General", "AutoUnmount"},
            {"General", "ScanFlashDrive"},
            {"General", "UnmountOnLock"},
            {"General", "UnmountOnSleep"},
            {"General", "AutoUnmountIdlePeriod"},
            {"General", "Language"},
            {"HotKeys", "HK_UnmountAll"},
            {"HotKeys", "HK_UnmountAllForcibly"},
            {"General", "Favorites"},
            {"General", "Startups"},
        };
        // A value absent from the store is left out of the map, so a size of 15 means every listed
        // value was written.
        std::map<std::string, std::vector<BYTE>> values;
        for (const auto& [section, name] : Names) {
            DWORD type = 0;
            std::vector<BYTE> data;
            if (rawValue(section, name, type, data))
                values[name] = data;
        }
        return values;
    }
    std::string autostartEntry() const { return m_root + "/config/autostart/Quorlin.desktop"; }

    tOptions m_live;
    std::unique_ptr<QuorlinGui::tOptionsInterface> m_handler;
    std::unique_ptr<CWizard> m_dialog;
    std::vector<std::string> m_asked;
    std::vector<unsigned> m_askedFlags;
    std::deque<int> m_answers;
    std::deque<QString> m_files;
    std::vector<QString> m_filters;

private:
    mb::tMessageBoxResponder m_previousBoxes;
    Desktop::tFileDialogResponder m_previousFiles;
};

// Four little-endian bytes, as a DWORD value is stored: 30 gives {30, 0, 0, 0} and 1 gives {1, 0,
// 0, 0}.
std::vector<BYTE> dword(uint32_t value) {
    return {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
}

// Changes values on four pages, presses OK and compares all fifteen stored values against the
// snapshot taken first, so any change beyond the five edits fails.
TEST_F(OptionsDialog, OkStoresExactlyWhatChanged) {
    ASSERT_EQ(m_dialog->windowTitle(), "Options");
    ASSERT_EQ(m_dialog->pageCount(), 5);
    const auto before = storedValues();
    ASSERT_EQ(before.size(), 15u);

    click(P::General, P::IdMinimizeOnClose); // on → off
    open(P::Security);
    click(P::Security, P::IdAutoUnmount); // off → on
    control<QLineEdit>(P::Security, P::IdIdlePeriod)->setText("30");
    open(P::HotKeys);
    // Enabling the forcibly hot key here is what makes the first stored byte 1 below.
    click(P::HotKeys, P::IdUnmountAllForciblyEnabled);
    auto* key = control<CHotKeyEdit>(P::HotKeys, P::IdUnmountAllForciblyKey);
    QTest::keyClick(key, Qt::Key_F9, Qt::ControlModifier | Qt::ShiftModifier);
    open(P::FlashDrive);
    click(P::FlashDrive, P::IdScanFlashDrive); // on → off
    pressOk();

    EXPECT_FALSE(m_dialog->isVisible());
    EXPECT_TRUE(m_asked.empty()) << m_asked.front();
    auto expected = before;
    expected["MinimizeOnClose"] = dword(0);
    expected["AutoUnmount"] = dword(1);
    expected["AutoUnmountIdlePeriod"] = dword(30);
    // Ctrl + Shift + F9 gives key 0x78, three below F12's 0x7B, and flags 3 from Ctrl 2 plus Shift
    // 1; the leading 1 is the enabled flag.
    expected["HK_UnmountAllForcibly"] = {1, 0, 0x78, 0, 3, 0};
    expected["ScanFlashDrive"] = dword(0);
    const auto after = storedValues();
    // at() also fails the test if a value has disappeared from the store.
    for (const auto& [name, bytes] : expected)
        EXPECT_EQ(after.at(name), bytes) << name;
    EXPECT_FALSE(m_live.minimizeOnClose);
    EXPECT_EQ(m_live.autoUnmountIdlePeriod, 30);
    EXPECT_EQ(m_live.findHotKey("HK_UnmountAllForcibly")->virtualKey, 0x78);
    // Favorites are on no page here and must come through OK untouched.
    EXPECT_EQ(m_live.favorites, (std::vector<std::string>{"/data/f.qvc"}));
}

// Makes edits on three pages, including a startup added through the file dialog responder, then
// presses Cancel. The store file must stay byte-identical, no autostart entry may appear, and
// m_live must keep every old value.
TEST_F(OptionsDialog, CancelWritesNothingAndKeepsTheLiveSettings) {
    const std::string before = storeFile();
    ASSERT_FALSE(before.empty());
    click(P::General, P::IdAutoAddFavorite);
    open(P::Startup);
    click(P::Startup, P::IdRunAtStart);
    m_files = {"/data/b.qvc"};
    click(P::Startup, P::IdAddStartup);
    open(P::HotKeys);
    click(P::HotKeys, P::IdUnmountAllEnabled);
    QTest::keyClick(control<CHotKeyEdit>(P::HotKeys, P::IdUnmountAllKey), Qt::Key_Q,
                    Qt::ControlModifier);
    pressCancel();

    EXPECT_FALSE(m_dialog->isVisible());
    EXPECT_EQ(storeFile(), before);
    EXPECT_FALSE(std::filesystem::exists(autostartEntry()));
    EXPECT_FALSE(m_live.autoAddFavorite);
    EXPECT_EQ(m_live.startups, (std::vector<std::string>{"/data/a.qvc"}));
    const auto record = m_live.findHotKey("HK_UnmountAll");
    // The hot key stays as stored (disabled, U at 0x55 with Shift + Alt at 5), not the Ctrl + Q
    // that was typed.
    EXPECT_FALSE(record->enabled);
    EXPECT_EQ(record->virtualKey, 0x55);
    EXPECT_EQ(record->modifiers, 5);
}

// The idle period is checked whichever page is in front when OK is pressed.
TEST_F(OptionsDialog, AnIdlePeriodOfZeroOrLessIsRefusedOnlyWithAutoUnmount) {
    // autoUnmount says whether the box gets ticked, front is the page shown when OK is pressed,
    // and stored is the period expected in m_live afterwards.
    struct Case {
        bool autoUnmount;
        const char* period;
        int front;
        bool accepted;
        int32_t stored;
    };
    // With auto unmount off, any period is taken as typed, even 0 or -3. With it on, only 1 to
    // 999999 passes, and a refused value, empty text included, leaves the earlier 15.
    const Case cases[] = {
        {false, "0", P::Security, true, 0},  {false, "-3", P::General, true, -3},
        {true, "0", P::Security, false, 15}, {true, "0", P::FlashDrive, false, 15},
        {true, "-1", P::General, false, 15}, {true, "", P::Security, false, 15},
        {true, "1", P::FlashDrive, true, 1},
        {true, "999999", P::Security, true, 999999},
        {true, "1000000", P::Security, false, 15},
    };
    // Each case resets m_live and builds a new dialog, so no edit carries over from one case to
    // the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.period) + " front " + std::to_string(c.front));
        m_live.autoUnmount = false;
        m_live.autoUnmountIdlePeriod = 15;
        m_asked.clear();
        m_dialog = m_handler->createDialog(nullptr);
        m_dialog->show();
        open(P::Security);
        if (c.autoUnmount)
            click(P::Security, P::IdAutoUnmount);
        control<QLineEdit>(P::Security, P::IdIdlePeriod)->setText(c.period);
        // FlashDrive is opened before the chosen page, so Security is in front only when a case
        // asks for it.
        open(P::FlashDrive);
        open(c.front);
        pressOk();
        EXPECT_EQ(m_dialog->isVisible(), !c.accepted);
        EXPECT_EQ(m_live.autoUnmountIdlePeriod, c.stored);
        if (c.accepted) {
            EXPECT_TRUE(m_asked.empty());
            continue;
        }
        // A refusal shows exactly one error box, brings Security to the front with the period
        // field focused, and stores nothing, not even the ticked auto unmount box.
        ASSERT_EQ(m_asked, (std::vector<std::string>{
                               "Error: Invalid auto unmount period\nEnter a whole number of "
                               "minutes from 1 to 999999."}));
        EXPECT_EQ(m_askedFlags.back(), unsigned(mb::MbOk | mb::MbIconError));
        EXPECT_EQ(m_dialog->currentIndex(), int(P::Security));
        EXPECT_FALSE(m_live.autoUnmount);
        EXPECT_EQ(m_dialog->focusWidget(), control(P::Security, P::IdIdlePeriod));
    }
}

// Ticks lock, sleep or both, starting from a state with both off. It checks that each lands in its
// own stored DWORD and in m_live, and that a new dialog shows the boxes as stored.
TEST_F(OptionsDialog, UnmountOnLockAndSleepAreStoredAsTheirOwnValues) {
    struct Case {
        bool lock;
        bool sleep;
    };
    for (const Case c : {Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(std::to_string(c.lock) + std::to_string(c.sleep));
        m_live.unmountOnLock = m_live.unmountOnSleep = false;
        m_live.save();
        m_dialog = m_handler->createDialog(nullptr);
        m_dialog->show();
        open(P::Security);
        EXPECT_FALSE(control<QCheckBox>(P::Security, P::IdUnmountOnLock)->isChecked());
        EXPECT_FALSE(control<QCheckBox>(P::Security, P::IdUnmountOnSleep)->isChecked());
        EXPECT_FALSE(control(P::Security, P::IdForcedNote)->isHidden())
            << "the box says the unmounting is forced";
        if (c.lock)
            click(P::Security, P::IdUnmountOnLock);
        if (c.sleep)
            click(P::Security, P::IdUnmountOnSleep);
        pressOk();
        ASSERT_FALSE(m_dialog->isVisible());
        const auto stored = storedValues();
        EXPECT_EQ(stored.at("UnmountOnLock"), dword(c.lock));
        EXPECT_EQ(stored.at("UnmountOnSleep"), dword(c.sleep));
        EXPECT_EQ(m_live.unmountOnLock, c.lock);
        EXPECT_EQ(m_live.unmountOnSleep, c.sleep);

        // A second dialog reads the settings back; Cancel closes it without writing.
        m_dialog = m_handler->createDialog(nullptr);
        m_dialog->show();
        open(P::Security);
        EXPECT_EQ(control<QCheckBox>(P::Security, P::IdUnmountOnLock)->isChecked(), c.lock);
        EXPECT_EQ(control<QCheckBox>(P::Security, P::IdUnmountOnSleep)->isChecked(), c.sleep);
        pressCancel();
    }
}

// For each pair of desktop abilities, the matching note is hidden exactly when the ability is
// present, while the auto unmount and hot key boxes stay enabled either way.
TEST_F(OptionsDialog, PagesSayWhatThisDesktopCannotDo) {
    struct Case {
        bool idle;
        bool hotKeys;
    };
    for (const Case c : {Case{false, false}, Case{true, true}, Case{false, true}}) {
        SCOPED_TRACE(std::to_string(c.idle) + std::to_string(c.hotKeys));
        m_handler->setDesktopSupport(c.idle, c.hotKeys);
        m_dialog = m_handler->createDialog(nullptr);
        m_dialog->show();
        open(P::Security);
        open(P::HotKeys);
        EXPECT_EQ(control(P::Security, P::IdIdleUnavailable)->isHidden(), c.idle);
        EXPECT_EQ(control(P::HotKeys, P::IdHotKeysUnavailable)->isHidden(), c.hotKeys);
        // The stored choice stays editable for a desktop that can do it.
        EXPECT_TRUE(control(P::Security, P::IdAutoUnmount)->isEnabled());
        EXPECT_TRUE(control(P::HotKeys, P::IdUnmountAllEnabled)->isEnabled());
        pressCancel();
    }
}

// Both hot keys start disabled; the first is set to Ctrl + F9 and the second to the case's key. OK
// is refused only when both are enabled with the same key and the same modifiers.
TEST_F(OptionsDialog, OneHotKeyForBothActionsIsRefused) {
    struct Case {
        const char* what;
        bool firstOn;
        bool secondOn;
        Qt::Key secondKey;
        Qt::KeyboardModifiers secondModifiers;
        bool accepted;
    };
    const Case cases[] = {
        {"same key, both on", true, true, Qt::Key_F9, Qt::ControlModifier, false},
        {"same key, one off", true, false, Qt::Key_F9, Qt::ControlModifier, true},
        {"other modifiers", true, true, Qt::Key_F9, Qt::ControlModifier | Qt::AltModifier, true},
        {"other key", true, true, Qt::Key_F8, Qt::ControlModifier, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_asked.clear();
        for (const char* name : {"HK_UnmountAll", "HK_UnmountAllForcibly"})
            m_live.findHotKey(name)->enabled = false;
        m_dialog = m_handler->createDialog(nullptr);
        m_dialog->show();
        open(P::HotKeys);
        if (c.firstOn)
            click(P::HotKeys, P::IdUnmountAllEnabled);
        if (c.secondOn)
            click(P::HotKeys, P::IdUnmountAllForciblyEnabled);
        QTest::keyClick(control<CHotKeyEdit>(P::HotKeys, P::IdUnmountAllKey), Qt::Key_F9,
                        Qt::ControlModifier);
        QTest::keyClick(control<CHotKeyEdit>(P::HotKeys, P::IdUnmountAllForciblyKey),
                        c.secondKey, c.secondModifiers);
        // General is in front when OK is pressed, so the refusal itself must bring the hot key
        // page forward.
        open(P::General);
        pressOk();
        EXPECT_EQ(m_dialog->isVisible(), !c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(m_asked.empty());
            continue;
        }
        EXPECT_EQ(m_asked, (std::vector<std::string>{
                               "Error: The same hot key cannot be used for both actions."}));
        EXPECT_EQ(m_dialog->currentIndex(), int(P::HotKeys));
        EXPECT_FALSE(m_live.findHotKey("HK_UnmountAll")->enabled) << "nothing was stored";
        // The refused dialog is still open and is closed with Cancel before the next case.
        pressCancel();
    }
}

// Each check box is driven off, on and off again, clicking only when its state differs, and every
// control it governs must be enabled exactly while the box is ticked.
TEST_F(OptionsDialog, CheckBoxesEnableTheirControls) {
    struct Case {
        int page;
        int check;
        std::vector<int> enables;
    };
    const Case cases[] = {
        {P::Startup,
         P::IdRunAtStart,
         {P::IdStartupList, P::IdAddStartup, P::IdRemoveStartup, P::IdRemoveAllStartups,
          P::IdStartupGroup}},
        {P::Security, P::IdAutoUnmount, {P::IdIdlePeriod, P::IdIdlePeriodLabel}},
        {P::HotKeys, P::IdUnmountAllEnabled, {P::IdUnmountAllKey}},
        {P::HotKeys, P::IdUnmountAllForciblyEnabled, {P::IdUnmountAllForciblyKey}},
    };
    for (const Case& c : cases) {
        open(c.page);
        auto* check = control<QCheckBox>(c.page, c.check);
        for (bool on : {false, true, false}) {
            if (check->isChecked() != on)
                check->click();
            for (int id : c.enables) {
                // The group and the list share ids with page 0's boxes: search the page only.
                QWidget* widget = control(c.page, id);
                EXPECT_EQ(widget->isEnabled(), on) << c.check << " → " << id;
            }
        }
    }
}

TEST_F(OptionsDialog, StartupListIsEditedAndStoredWithoutDuplicates) {
    open(P::Startup);
    auto* list = control<QListWidget>(P::Startup, P::IdStartupList);
    ASSERT_EQ(list->count(), 1);
    EXPECT_FALSE(list->isEnabled()) << "the program does not run at start-up yet";
    click(P::Startup, P::IdRunAtStart);

    // The empty path adds nothing, so four clicks add three rows, the repeated b included.
    m_files = {"/data/b.qvc", "/data/b.qvc", "", "/data/C.qvc"};
    for (int i = 0; i < 4; ++i)
        click(P::Startup, P::IdAddStartup);
    ASSERT_FALSE(m_filters.empty());
    EXPECT_EQ(m_filters.front(), "Quorlin container (*.qvc);;All files (*)");
    EXPECT_EQ(list->count(), 4); // the list box takes what was chosen; OK drops the repeat

    click(P::Startup, P::IdRemoveStartup); // nothing selected: no question
    EXPECT_TRUE(m_asked.empty());
    // Row 3 is "/data/C.qvc". The first confirmation is answered No and keeps it; the second is
    // answered Yes and removes it, leaving a, b and b.
    list->setCurrentRow(3);
    m_answers = {mb::IdNo};
    click(P::Startup, P::IdRemoveStartup);
    EXPECT_EQ(list->count(), 4);
    m_answers = {mb::IdYes};
    click(P::Startup, P::IdRemoveStartup);
    EXPECT_EQ(list->count(), 3);
    EXPECT_EQ(m_asked,
              (std::vector<std::string>{"Warning: Are you sure?", "Warning: Are you sure?"}));
    EXPECT_EQ(m_askedFlags.back(), unsigned(mb::MbYesNo | mb::MbIconQuestion));

    pressOk();
    // OK drops the second b, and ticking run at start writes the autostart entry; loading from the
    // store gives the same list.
    EXPECT_EQ(m_live.startups, (std::vector<std::string>{"/data/a.qvc", "/data/b.qvc"}));
    EXPECT_TRUE(std::filesystem::exists(autostartEntry()));
    tOptions loaded;
    loaded.load();
    EXPECT_EQ(loaded.startups, m_live.startups);
}

// The first confirmation is answered No and leaves both rows; the second is answered Yes and
// clears them. A third click on the empty list asks nothing, so two boxes appear in all.
TEST_F(OptionsDialog, RemoveAllEmptiesTheListOnlyWhenConfirmed) {
    m_live.runAtWindowsStart = true;
    m_live.startups = {"/data/a.qvc", "/data/b.qvc"};
    m_dialog = m_handler->createDialog(nullptr);
    m_dialog->show();
    open(P::Startup);
    auto* list = control<QListWidget>(P::Startup, P::IdStartupList);
    ASSERT_EQ(list->count(), 2);
    m_answers = {mb::IdNo, mb::IdYes};
    click(P::Startup, P::IdRemoveAllStartups);
    EXPECT_EQ(list->count(), 2);
    click(P::Startup, P::IdRemoveAllStartups);
    EXPECT_EQ(list->count(), 0);
    click(P::Startup, P::IdRemoveAllStartups); // empty: not asked again
    EXPECT_EQ(m_asked.size(), 2u);
    pressOk();
    EXPECT_TRUE(m_live.startups.empty());
}

// The autostart entry written by save() is removed on OK once run at start is unticked, but the
// startup list is stored unchanged.
TEST_F(OptionsDialog, NotRunningAtStartRemovesTheEntryButKeepsTheList) {
    m_live.runAtWindowsStart = true;
    m_live.save();
    ASSERT_TRUE(std::filesystem::exists(autostartEntry()));
    m_dialog = m_handler->createDialog(nullptr);
    m_dialog->show();
    open(P::Startup);
    click(P::Startup, P::IdRunAtStart);
    EXPECT_FALSE(control(P::Startup, P::IdStartupList)->isEnabled());
    pressOk();
    EXPECT_FALSE(std::filesystem::exists(autostartEntry()));
    EXPECT_FALSE(m_live.runAtWindowsStart);
    EXPECT_EQ(m_live.startups, (std::vector<std::string>{"/data/a.qvc"}));
}

// Sets values that differ from the stored ones, including a negative period, so the pages must
// show m_live as it is, -7 included, not the store or a corrected value.
TEST_F(OptionsDialog, PagesShowTheLiveSettingsWithTheirTips) {
    m_live.allowWeakPasswords = true;
    m_live.autoUnmountIdlePeriod = -7;
    m_live.findHotKey("HK_UnmountAll")->enabled = true;
    m_dialog = m_handler->createDialog(nullptr);
    m_dialog->show();
    const auto* tabs = m_dialog->findChild<QTabWidget*>();
    const char* titles[] = {"General", "Startup", "Security", "Hot keys", "Flash drive"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(tabs->tabText(i), titles[i]);
        EXPECT_FALSE(tabs->tabIcon(i).isNull()) << i;
        open(i);
    }
    EXPECT_TRUE(control<QCheckBox>(P::General, P::IdMinimizeOnClose)->isChecked());
    EXPECT_TRUE(control<QCheckBox>(P::General, P::IdProtectContainers)->isChecked());
    EXPECT_TRUE(control<QCheckBox>(P::Security, P::IdAllowWeakPasswords)->isChecked());
    EXPECT_EQ(control<QLineEdit>(P::Security, P::IdIdlePeriod)->text(), "-7");
    EXPECT_TRUE(control<QCheckBox>(P::HotKeys, P::IdUnmountAllEnabled)->isChecked());
    // Both hot keys were added with flags 5, shown as Shift + Alt, and their keys 0x55 and 0x47
    // show as U and G.
    EXPECT_EQ(control<QLineEdit>(P::HotKeys, P::IdUnmountAllKey)->text(), "Shift + Alt + U");
    EXPECT_EQ(control<QLineEdit>(P::HotKeys, P::IdUnmountAllForciblyKey)->text(),
              "Shift + Alt + G");
    EXPECT_TRUE(control<QCheckBox>(P::FlashDrive, P::IdScanFlashDrive)->isChecked());
    // Every control a person can use explains itself, except the one on the last page; labels
    // and notes are what explains.
    const std::set<int> texts = {P::IdStartupGroup, P::IdIdlePeriodLabel, P::IdIdleUnavailable,
                                 P::IdForcedNote, P::IdHotKeysUnavailable};
    // Only pages 0 to 3 are walked; every control with a non-zero id outside the label and note
    // ids must have a tool tip.
    for (int i = 0; i < 4; ++i) {
        for (QWidget* widget : m_dialog->page(i)->findChildren<QWidget*>()) {
            const int id = Desktop::controlId(widget);
            if (id != 0 && texts.count(id) == 0) {
                EXPECT_FALSE(widget->toolTip().isEmpty()) << "page " << i << " control " << id;
            }
        }
    }
}

} // namespace
