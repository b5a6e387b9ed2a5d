// The text encrypter's window: round trips through its fields and buttons, the built-in
// password, refusals and the clipboard.
#include "CTextEncoderDlg.h"
#include "DialogScript.h"
#include "ToolControlIds.h"

#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

using namespace PelkToolsUi;
using namespace ToolsUiTest;

namespace {

// Fixture with one visible encrypter window per test. Controls are found by their tool control
// ids, and the helpers dereference what they find without a null check, so an id the dialog lacks
// crashes at the call rather than failing an assertion.
class TextEncrypter : public testing::Test {
protected:
    // The window is shown before each test because the dragging test needs a laid-out, on-screen
    // widget for childAt and mapToGlobal.
    void SetUp() override { m_dialog.show(); }

    // Any id works here as long as it names a QPlainTextEdit; the tests use it for both the source
    // and the result field.
    QPlainTextEdit* edit(int id) { return Desktop::findControl<QPlainTextEdit>(&m_dialog, id); }
    QLineEdit* password() { return Desktop::findControl<QLineEdit>(&m_dialog, kIdTextPassword); }
    // click() runs the button's handler synchronously, so the result field already holds the
    // outcome when press returns.
    void press(int id) { Desktop::findControl<QPushButton>(&m_dialog, id)->click(); }

    // Source → Encrypt with one password, result → source, Decrypt with another.
    QString roundTrip(const QString& text, const QString& encryptWith, const QString& decryptWith) {
        // Any earlier content is replaced, so a round trip does not depend on what a previous case
        // left in the fields.
        edit(kIdTextSource)->setPlainText(text);
        password()->setText(encryptWith);
        press(kIdTextEncrypt);
        // The armoured output is fed back through the source field, the same way a user would
        // paste it, so decryption parses the full block rather than raw bytes.
        edit(kIdTextSource)->setPlainText(edit(kIdTextResult)->toPlainText());
        password()->setText(decryptWith);
        press(kIdTextDecrypt);
        return edit(kIdTextResult)->toPlainText();
    }

    // Declared before m_dialog, so it is constructed before the dialog and destroyed after it.
    // Tests read the messages the dialog showed from m_shown.
    CMessages m_messages;
    CTextEncoderDlg m_dialog;
};

// Both passwords in each round trip are the case's own, so a mismatch between encryption and
// decryption keys is never what is tested here.
TEST_F(TextEncrypter, RoundTripsThroughTheWindow) {
    struct tCase {
        const char* name;
        QString text, password;
    };
    // The third case uses an empty password with a 60-character text, so the built-in password has
    // to work across several blocks. The fourth case shows that an empty text still round-trips.
    const std::vector<tCase> cases = {
        {"short text", "abc", "secret"},
        {"several lines and accents", QString::fromUtf8("Zeile eins\nzweite Zeile: äöü €"), "pw"},
        {"empty password: the built-in one", QString(60, QChar('x')), ""},
        {"empty text", "", "pw"},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(roundTrip(c.text, c.password, c.password), c.text);
        // m_shown is not cleared between cases, so an empty list after each one proves that no
        // earlier case showed a message either.
        EXPECT_TRUE(m_messages.m_shown.empty());
    }
}

// No password is set here, so the field is empty and encryption uses the built-in password.
TEST_F(TextEncrypter, ResultIsAnArmouredBlockThatSurvivesTextAroundIt) {
    edit(kIdTextSource)->setPlainText("abc");
    press(kIdTextEncrypt);
    const QStringList lines = edit(kIdTextResult)->toPlainText().split('\n');
    // The armour ends with a line break, so split('\n') yields an empty fourth element after the
    // end marker.
    ASSERT_EQ(lines.size(), 4); // begin, one body line, end, and the final line break
    EXPECT_EQ(lines[0], "-----BEGIN MESSAGE-----");
    // For the 3-byte text "abc" the body is a single line of 16 characters.
    EXPECT_EQ(lines[1].size(), 16);
    EXPECT_EQ(lines[2], "----- END MESSAGE -----");

    // Pasted into a mail: text before and after, Windows line ends.
    edit(kIdTextSource)->setPlainText("Hello,\r\n" + lines.join("\r\n") + "\r\nregards");
    // Decryption has to find the block between the markers despite the greeting before it, the
    // closing after it and the CR LF line ends.
    press(kIdTextDecrypt);
    EXPECT_EQ(edit(kIdTextResult)->toPlainText(), "abc");
}

// Three failures run through the same path: the right armour with a wrong or empty password, and
// armour whose body is not hexadecimal.
TEST_F(TextEncrypter, WrongPasswordOrBrokenMessageShowsAnErrorAndNoText) {
    struct tCase {
        const char* name;
        QString armouredInstead; // empty: the encrypted text itself
        QString decryptWith;
    };
    const std::vector<tCase> cases = {
        {"wrong password", "", "wrong"},
        {"empty password against a real one", "", ""},
        {"not hexadecimal", "-----BEGIN MESSAGE-----\nXYZ\n----- END MESSAGE -----", "secret"},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Messages accumulate across loop iterations, so they are cleared here to let each case
        // count exactly its own error box.
        m_messages.m_shown.clear();
        edit(kIdTextSource)->setPlainText("meet at noon");
        password()->setText("secret");
        press(kIdTextEncrypt);
        // An empty armouredInstead means the freshly encrypted result is pasted back; otherwise
        // the hand-written broken block is used.
        edit(kIdTextSource)
            ->setPlainText(c.armouredInstead.isEmpty() ? edit(kIdTextResult)->toPlainText()
                                                       : c.armouredInstead);
        password()->setText(c.decryptWith);
        press(kIdTextDecrypt);
        EXPECT_EQ(edit(kIdTextResult)->toPlainText(), "");
        // Exactly one message per failure; a second box or a silent failure both fail here.
        ASSERT_EQ(m_messages.m_shown.size(), 1u);
        // rfind with start position 0 can only match at index 0, so this is a prefix check;
        // whatever detail follows the CR LF is not pinned down.
        EXPECT_EQ(m_messages.m_shown[0].text.rfind("Can not decrypt the message\r\n", 0), 0u)
            << m_messages.m_shown[0].text;
        EXPECT_EQ(m_messages.m_shown[0].caption, "Error");
    }
}

TEST_F(TextEncrypter, HidePasswordAndCopy) {
    auto* hide = Desktop::findControl<QCheckBox>(&m_dialog, kIdTextHidePassword);
    // The password starts hidden; each click of the checkbox toggles the echo mode between
    // Password and Normal.
    EXPECT_TRUE(hide->isChecked());
    EXPECT_EQ(password()->echoMode(), QLineEdit::Password);
    hide->click();
    EXPECT_EQ(password()->echoMode(), QLineEdit::Normal);
    hide->click();
    EXPECT_EQ(password()->echoMode(), QLineEdit::Password);

    // Armour is copied with CR LF line ends, and decrypts from the clipboard.
    edit(kIdTextSource)->setPlainText("copy me");
    press(kIdTextEncrypt);
    press(kIdTextCopy);
    const QString copied = QApplication::clipboard()->text();
    // The result field holds '\n' line ends, and Copy puts CR LF on the clipboard, so the expected
    // text is the field's text with each '\n' replaced.
    EXPECT_EQ(copied, edit(kIdTextResult)->toPlainText().replace("\n", "\r\n"));
    EXPECT_TRUE(copied.startsWith("-----BEGIN MESSAGE-----\r\n")) << copied.toStdString();
    EXPECT_TRUE(copied.endsWith("----- END MESSAGE -----\r\n")) << copied.toStdString();
    // Copying also leaves the result text selected in the field.
    EXPECT_TRUE(edit(kIdTextResult)->textCursor().hasSelection());
    edit(kIdTextSource)->setPlainText(copied);
    press(kIdTextDecrypt);
    EXPECT_EQ(edit(kIdTextResult)->toPlainText(), "copy me");
    // A decrypted text is copied as it reads.
    edit(kIdTextSource)->setPlainText("two\nlines");
    press(kIdTextEncrypt);
    edit(kIdTextSource)->setPlainText(edit(kIdTextResult)->toPlainText());
    press(kIdTextDecrypt);
    press(kIdTextCopy);
    EXPECT_EQ(QApplication::clipboard()->text(), "two\nlines");
}

TEST_F(TextEncrypter, DraggingTheBackgroundMovesTheWindow) {
    const QPoint start = m_dialog.pos();
    // x = 3 lies in the left margin. The assertion that no child sits there ensures the mouse
    // events reach the dialog itself and not a field.
    const QPointF at(3, m_dialog.height() / 2); // the margin left of the fields
    ASSERT_EQ(m_dialog.childAt(at.toPoint()), nullptr);
    const QPointF global = m_dialog.mapToGlobal(at);
    // sendEvent delivers synchronously, so the window position can be checked right after the
    // release. Every event reports the left button as the one that changed.
    auto send = [this](QEvent::Type type, QPointF local, QPointF global, Qt::MouseButtons held) {
        QMouseEvent event(type, local, global, Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(&m_dialog, &event);
    };
    send(QEvent::MouseButtonPress, at, global, Qt::LeftButton);
    send(QEvent::MouseMove, at + QPointF(40, 25), global + QPointF(40, 25), Qt::LeftButton);
    // The release uses the original local point but the moved global point, so the expected move
    // of (40, 25) can only come from the global coordinates.
    send(QEvent::MouseButtonRelease, at, global + QPointF(40, 25), Qt::NoButton);
    EXPECT_EQ(m_dialog.pos(), start + QPoint(40, 25));
}

// A resize to half size leaves the window at its first size, which acts as the minimum, while
// growing by (100, 50) is accepted exactly.
TEST_F(TextEncrypter, NeverSmallerThanItsFirstSize) {
    const QSize first = m_dialog.size();
    m_dialog.resize(first.width() / 2, first.height() / 2);
    EXPECT_EQ(m_dialog.size(), first);
    m_dialog.resize(first.width() + 100, first.height() + 50);
    EXPECT_EQ(m_dialog.size(), QSize(first.width() + 100, first.height() + 50));
}

} // namespace
