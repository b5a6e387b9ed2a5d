// The passwords generator's window: lengths and classes as typed and checked, the cases where
// Generate leaves the result alone, the check marks of the drop-down list, Copy.
#include "CPasswordsGeneratorDlg.h"
#include "DialogScript.h"
#include "PasswordGenerator.h"
#include "ToolControlIds.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace PelkToolsUi;
using namespace PelkTools;
using namespace ToolsUiTest;

namespace {

// The members are built in order, so the message responder is in place before the dialog exists
// and is removed only after the dialog is gone.
class PasswordsGenerator : public testing::Test {
protected:
    // The dialog is shown so its drop-down list can open and take mouse events.
    void SetUp() override { m_dialog.show(); }

    QLineEdit* field(int id) { return Desktop::findControl<QLineEdit>(&m_dialog, id); }
    // Types the length, presses Generate and reads the result field, as a user would.
    QString generate(const QString& length) {
        field(kIdGenLength)->setText(length);
        Desktop::findControl<QPushButton>(&m_dialog, kIdGenGenerate)->click();
        return field(kIdGenResult)->text();
    }

    CMessages m_messages;
    CPasswordsGeneratorDlg m_dialog;
};

TEST_F(PasswordsGenerator, OpensWithLengthEightAndLettersAndNumbers) {
    EXPECT_EQ(field(kIdGenLength)->text(), "8");
    // ClassesAtStart is compared as a whole mask, so any class added to or dropped from the start
    // set fails here.
    EXPECT_EQ(m_dialog.checkedClasses(), unsigned(ClassesAtStart));
    const QString password = generate("8");
    EXPECT_EQ(password.size(), 8);
    for (QChar c : password)
        EXPECT_TRUE(c.isLetterOrNumber()) << c.toLatin1();
}

TEST_F(PasswordsGenerator, ResultHonoursLengthAndClasses) {
    struct tCase {
        unsigned classes;
        int length;
    };
    // The cases cover one class at a time and lengths from 1 up to MaxPasswordLength.
    const std::vector<tCase> cases = {
        {ClassNumbers, 4},
        {ClassUppercase, 1},
        {ClassSymbols, 64},
        {ClassLowercase | ClassSymbols, 200},
        {ClassUppercase | ClassLowercase | ClassNumbers | ClassSymbols, MaxPasswordLength},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.classes) + " / " + std::to_string(c.length));
        m_dialog.setCheckedClasses(c.classes);
        const std::string password = generate(QString::number(c.length)).toStdString();
        ASSERT_EQ(password.size(), size_t(c.length));
        const std::string alphabet = passwordAlphabet(c.classes);
        // Every character must come from the alphabet built from the ticked classes.
        EXPECT_EQ(password.find_first_not_of(alphabet), std::string::npos) << password;
        // Only long passwords are checked this way, since a short one may leave out a class by
        // chance.
        if (c.length >= 200) { // every chosen class shows up in a long password
            for (const tCharacterClass& k : characterClasses()) {
                if ((c.classes & k.flag) != 0) {
                    EXPECT_NE(password.find_first_of(k.characters), std::string::npos) << k.caption;
                }
            }
        }
    }
    EXPECT_TRUE(m_messages.m_shown.empty());
}

TEST_F(PasswordsGenerator, WhenGenerateLeavesTheResultAloneItSaysWhy) {
    // A good result is made first so each failing case can show that it is left unchanged.
    const QString previous = generate("12");
    ASSERT_EQ(previous.size(), 12);
    const struct {
        const char* name;
        unsigned classes;
        const char* length;
        const char* why;
    } cases[] = {
        {"length 0", ClassNumbers, "0", "The password length must be from 1 to 4096."},
        {"empty length", ClassNumbers, "", "The password length must be from 1 to 4096."},
        {"no class",
         0,
         "10",
         "Tick at least one kind of characters in the Characters set list."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_messages.m_shown.clear();
        // setCheckedClasses(0) unticks every class, which is the "no class" case.
        m_dialog.setCheckedClasses(c.classes);
        EXPECT_EQ(generate(c.length), previous);
        ASSERT_EQ(m_messages.m_shown.size(), 1u);
        EXPECT_EQ(m_messages.m_shown[0].text, c.why);
        EXPECT_EQ(m_messages.m_shown[0].caption, "Passwords generator");
    }

    m_messages.m_shown.clear();
    m_dialog.setCheckedClasses(ClassNumbers);
    EXPECT_EQ(generate("-3"), ""); // a negative length empties it
    EXPECT_TRUE(m_messages.m_shown.empty());
}

// The click on the combo box's arrow opens the list under the pointer; its release lands on
// the first item and must not tick it.
TEST_F(PasswordsGenerator, TheClickThatOpensTheListTicksNothing) {
    auto* list = Desktop::findControl<QComboBox>(&m_dialog, kIdGenCharacterSet);
    const unsigned before = m_dialog.checkedClasses();
    // The press lands 6 pixels from the right edge, on the arrow, which opens the list under the
    // pointer.
    QTest::mousePress(list, Qt::LeftButton, {}, QPoint(list->width() - 6, list->height() / 2));
    QAbstractItemView* view = list->view();
    // The test waits up to 2000 ms for the popup to appear.
    ASSERT_TRUE(QTest::qWaitFor([view] { return view->isVisible(); }, 2000));
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        SCOPED_TRACE(row);
        const QRect item = view->visualRect(view->model()->index(row, 0));
        // A release over each row in turn must not tick or untick that row.
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, item.center());
        EXPECT_EQ(m_dialog.checkedClasses(), before);
    }
    // A press on one item and a release on another is no click on either.
    QTest::mousePress(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(view->model()->index(0, 0)).center());
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {},
                        view->visualRect(view->model()->index(3, 0)).center());
    EXPECT_EQ(m_dialog.checkedClasses(), before);
    // The popup is closed so it does not stay open into the next test.
    list->hidePopup();
}

TEST_F(PasswordsGenerator, ClickingAnItemTogglesItsMarkAndKeepsTheListOpen) {
    auto* list = Desktop::findControl<QComboBox>(&m_dialog, kIdGenCharacterSet);
    list->showPopup();
    QAbstractItemView* view = list->view();
    ASSERT_TRUE(QTest::qWaitFor([view] { return view->isVisible(); }, 2000));
    // Row 3 is Other symbols and row 2 Numbers. From the starting set, the two clicks add symbols
    // and remove numbers.
    const QRect symbols = view->visualRect(view->model()->index(3, 0));
    const QRect numbers = view->visualRect(view->model()->index(2, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, symbols.center());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, numbers.center());
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(m_dialog.checkedClasses(), unsigned(ClassUppercase | ClassLowercase | ClassSymbols));
    // The closed list's placeholder names the ticked classes, so it follows every click.
    EXPECT_TRUE(list->placeholderText().contains("Other symbols"));
    EXPECT_FALSE(list->placeholderText().contains("Numbers"));
    list->hidePopup();
}

TEST_F(PasswordsGenerator, CopyPutsThePasswordOnTheClipboard) {
    const QString password = generate("20");
    Desktop::findControl<QPushButton>(&m_dialog, kIdGenCopy)->click();
    EXPECT_EQ(QApplication::clipboard()->text(), password);
    // Copy also selects the whole password in the result field.
    EXPECT_EQ(field(kIdGenResult)->selectedText(), password);
}

} // namespace
