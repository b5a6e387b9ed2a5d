// The password dialogs: which passwords and keyfiles they accept, what they tell the user, and
// that the typed password does not stay behind in the widgets.
#include "PasswordDialogs.h"
#include "PelkUtilities/MessageBox.h"
#include "SecretEdit.h"
#include "ui/ControlId.h"
#include "ui/Dialogs.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace PelkWizard;

namespace {

// One message box as the responder received it: its text, its caption and its flag bits.
struct tShownMessage {
    std::string text;
    std::string caption;
    unsigned flags;
};

// Answers every message box with OK and remembers it.
class tMessages final {
public:
    // Installs a responder that records each box and answers OK without showing anything, keeping
    // the responder it replaces.
    tMessages() {
        m_previous = PelkUtilities::setMessageBoxResponder(
            [this](QWidget*, const std::string& text, const std::string& caption, unsigned flags) {
                m_shown.push_back({text, caption, flags});
                return int(PelkUtilities::IdOk);
            });
    }
    // Puts the previous responder back, so boxes outside this object's lifetime behave as before.
    ~tMessages() { PelkUtilities::setMessageBoxResponder(m_previous); }
    std::vector<tShownMessage> m_shown;

private:
    PelkUtilities::tMessageBoxResponder m_previous;
};

// Before each test the fixture writes a real keyfile into a temporary folder; the m_messages
// member captures message boxes from the fixture's construction until its destruction.
class PasswordDialogs : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_keyfile = m_dir.filePath("keyfile.bin");
        // QFile closes the file when it goes out of scope at the end of SetUp, so the contents are
        // on disk before the test body runs.
        QFile file(m_keyfile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("secret keyfile");
    }

    QTemporaryDir m_dir;
    QString m_keyfile;
    tMessages m_messages;
};

// Looks a control up by id and records a failure when it is missing, but still returns the null
// pointer to the caller.
template <typename T = QLineEdit> T* control(QWidget* dialog, int id) {
    T* found = Desktop::findControl<T>(dialog, id);
    EXPECT_NE(found, nullptr) << id;
    return found;
}

void pressOk(QWidget* dialog) {
    control<QPushButton>(dialog, kIdDialogOk)->click();
}

} // namespace

TEST_F(PasswordDialogs, ChangePasswordRules) {
    const QString missing = m_dir.filePath("missing.bin");
    const QString folder = m_dir.path();
    struct tCase {
        const char* name;
        QString password, confirmation, keyfile;
        bool strengthChecks, allowWeak, keyfileField;
        const char* message; // null: accepted
        unsigned icon;
        bool focusOnPassword;
    };
    using namespace PelkUtilities;
    // Seven and eight characters sit on either side of the 8-character minimum named in the
    // refusal message.
    const QString seven = "abcdefg", eight = "abcdefgh";
    // Password refusals carry MbIconError, keyfile refusals MbIconExclamation, and focus is
    // checked only where a case asks for it; the accented case is seven characters but fourteen
    // UTF-8 bytes, so the length rule counts characters.
    const std::vector<tCase> cases = {
        {"eight characters pass", eight, eight, "", true, false, false, nullptr, 0, false},
        {"different confirmation", eight, "abcdefgX", "", true, false, false,
         "Password and confirmation are not equal", MbIconError, true},
        {"confirmation checked even without strength checks", seven, "", "", false, false, false,
         "Password and confirmation are not equal", MbIconError, true},
        {"empty refused", "", "", "", true, false, false, "Password can not be empty", MbIconError,
         false},
        {"empty refused even with weak passwords allowed", "", "", "", true, true, false,
         "Password can not be empty", MbIconError, false},
        {"empty accepted without strength checks", "", "", "", false, false, false, nullptr, 0,
         false},
        {"seven refused", seven, seven, "", true, false, false,
         "Password must be as least 8 characters long", MbIconError, true},
        {"seven accepted when weak passwords are allowed", seven, seven, "", true, true, false,
         nullptr, 0, false},
        {"seven accepted without strength checks", seven, seven, "", false, false, false, nullptr,
         0, false},
        {"seven accented letters are seven characters", QString::fromUtf8("äöüéèàç"),
         QString::fromUtf8("äöüéèàç"), "", true, false, false,
         "Password must be as least 8 characters long", MbIconError, true},
        {"existing keyfile", eight, eight, m_keyfile, true, false, true, nullptr, 0, false},
        {"empty keyfile path", eight, eight, "", true, false, true, nullptr, 0, false},
        {"missing keyfile", eight, eight, missing, true, false, true, "Invalid secret keyfile path",
         MbIconExclamation, false},
        {"a folder is no keyfile", eight, eight, folder, true, false, true,
         "Invalid secret keyfile path", MbIconExclamation, false},
        {"password rules come before the keyfile", seven, seven, missing, true, false, true,
         "Password must be as least 8 characters long", MbIconError, true},
        {"keyfile never checked without its field", eight, eight, missing, true, false, false,
         nullptr, 0, false},
    };
    // Each case builds a fresh dialog and clears the recorded messages, so nothing carries over
    // from the case before.
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_messages.m_shown.clear();
        CChangePasswordDlg dialog;
        dialog.setStrengthChecks(c.strengthChecks);
        dialog.setAllowWeakPasswords(c.allowWeak);
        dialog.setKeyfileField(c.keyfileField);
        dialog.show();
        control(&dialog, kIdPassword)->setText(c.password);
        control(&dialog, kIdConfirmation)->setText(c.confirmation);
        control(&dialog, kIdKeyfile)->setText(c.keyfile);
        // Focus starts on the keyfile edit, so finding it on the password edit afterwards proves
        // the dialog moved it there.
        control(&dialog, kIdKeyfile)->setFocus();
        pressOk(&dialog);
        if (c.message == nullptr) {
            EXPECT_TRUE(m_messages.m_shown.empty());
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(dialog.password(), c.password.toStdString());
            // With the keyfile field off, keyfile() is empty even though the edit was given a
            // path.
            EXPECT_EQ(dialog.keyfile(), c.keyfileField ? c.keyfile.toStdString() : "");
            continue;
        }
        // A refused OK shows exactly one box captioned Error, keeps the dialog open and leaves
        // password() empty.
        ASSERT_EQ(m_messages.m_shown.size(), 1u);
        EXPECT_EQ(m_messages.m_shown[0].text, c.message);
        EXPECT_EQ(m_messages.m_shown[0].caption, "Error");
        EXPECT_EQ(m_messages.m_shown[0].flags, c.icon);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.password(), "");
        // A refused password stays in the field so the user can correct it.
        EXPECT_EQ(control(&dialog, kIdPassword)->text(), c.password);
        if (c.focusOnPassword) {
            EXPECT_EQ(dialog.focusWidget(), control(&dialog, kIdPassword));
        }
    }
}

// The height is taken after show() so the layout is in effect; turning the field off must hide it
// and its separator and make the dialog shorter.
TEST_F(PasswordDialogs, KeyfileFieldOffHidesItAndShrinksTheDialog) {
    CChangePasswordDlg dialog;
    dialog.setKeyfileField(true);
    dialog.show();
    const int withField = dialog.height();
    EXPECT_TRUE(control(&dialog, kIdKeyfile)->isVisible());
    dialog.setKeyfileField(false);
    EXPECT_FALSE(control(&dialog, kIdKeyfile)->isVisible());
    EXPECT_FALSE(control<QWidget>(&dialog, kIdKeyfileSeparator)->isVisible());
    EXPECT_LT(dialog.height(), withField);
}

TEST_F(PasswordDialogs, PasswordWithKeyfileChecksOnlyTheKeyfile) {
    struct tCase {
        const char* name;
        QString password, keyfile;
        bool accepted;
    };
    // Only the keyfile path is judged here: an empty password and an empty path are both accepted,
    // while a path to nothing is refused.
    const std::vector<tCase> cases = {
        {"no keyfile", "pw", "", true},
        {"existing keyfile", "pw", m_keyfile, true},
        {"empty password is the caller's business", "", m_keyfile, true},
        {"missing keyfile", "pw", m_dir.filePath("nothing"), false},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_messages.m_shown.clear();
        CPasswordWithKeyFileDlg dialog;
        dialog.show();
        control(&dialog, kIdPassword)->setText(c.password);
        control(&dialog, kIdKeyfile)->setText(c.keyfile);
        pressOk(&dialog);
        EXPECT_EQ(dialog.isVisible(), !c.accepted);
        if (c.accepted) {
            EXPECT_EQ(dialog.password(), c.password.toStdString());
            EXPECT_EQ(dialog.keyfile(), c.keyfile.toStdString());
            EXPECT_TRUE(m_messages.m_shown.empty());
        } else {
            ASSERT_EQ(m_messages.m_shown.size(), 1u);
            EXPECT_EQ(m_messages.m_shown[0].text, "Invalid secret keyfile path");
            EXPECT_EQ(m_messages.m_shown[0].flags, unsigned(PelkUtilities::MbIconExclamation));
        }
    }
}

TEST_F(PasswordDialogs, KeyfileBrowseFillsTheEdit) {
    // The responder stands in for the file dialog, checks that an open dialog is asked for and
    // returns the fixture's keyfile; the previous responder is restored at the end.
    auto previous = Desktop::setFileDialogResponder([&](const Desktop::tFileDialogRequest& r) {
        EXPECT_EQ(r.kind, Desktop::FileDialogKind::Open);
        return m_keyfile;
    });
    CPasswordWithKeyFileDlg dialog;
    control<QPushButton>(&dialog, kIdKeyfileBrowse)->click();
    EXPECT_EQ(control(&dialog, kIdKeyfile)->text(), m_keyfile);
    Desktop::setFileDialogResponder(previous);
}

TEST_F(PasswordDialogs, SimpleDialogShowsTheInitialTextAndReturnsTheEdit) {
    CPasswordDlg dialog(nullptr, "initial");
    dialog.show();
    EXPECT_EQ(control(&dialog, kIdPassword)->text(), "initial");
    // The edit masks what is typed into it.
    EXPECT_EQ(control(&dialog, kIdPassword)->echoMode(), QLineEdit::Password);
    control(&dialog, kIdPassword)->setText("changed password");
    pressOk(&dialog);
    EXPECT_EQ(dialog.password(), "changed password");
}

TEST(SecretText, WipesOnlyABufferNoOneElseHolds) {
    // QString copies share one buffer, so edit and copy are its two holders, and wiping through
    // copy zeroes all 21 characters of edit as well.
    QString edit = QString::fromUtf8("correct horse battery");
    const QString copy = edit; // two holders: as the edit and the dialog's copy
    EXPECT_TRUE(PelkWizard::wipeSharedText(copy, 2));
    EXPECT_EQ(edit, QString(21, QChar(0)));

    QString owned = QString::fromUtf8("someone else's text");
    // owned, a and b make three holders, more than the two allowed, so nothing is written.
    const QString a = owned, b = owned; // a third holder
    EXPECT_FALSE(PelkWizard::wipeSharedText(a, 2));
    EXPECT_EQ(owned, QString::fromUtf8("someone else's text"));

    const QString fixed = QStringLiteral("static text"); // read-only: must not be written
    const QString fixedCopy = fixed;
    // Copies of a QStringLiteral share static data, which is refused; a null QString has nothing
    // to wipe and reports false.
    EXPECT_FALSE(PelkWizard::wipeSharedText(fixedCopy, 2));
    EXPECT_FALSE(PelkWizard::wipeSharedText(QString(), 1));
}

TEST_F(PasswordDialogs, TypedPasswordsLeaveNothingInTheWidgets) {
    // The fields must be empty after both OK and Cancel, while password() keeps the text only
    // after OK.
    for (bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        CChangePasswordDlg dialog;
        dialog.show();
        auto* password = control(&dialog, kIdPassword);
        auto* confirmation = control(&dialog, kIdConfirmation);
        // keyClicks types key by key as a user would, instead of setting the text in one call.
        QTest::keyClicks(password, "correct horse battery");
        QTest::keyClicks(confirmation, "correct horse battery");
        control<QPushButton>(&dialog, ok ? kIdDialogOk : kIdDialogCancel)->click();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_TRUE(password->text().isEmpty());
        EXPECT_TRUE(confirmation->text().isEmpty());
        EXPECT_EQ(dialog.password(), ok ? "correct horse battery" : "");
    }
}

TEST_F(PasswordDialogs, AskPasswordPicksTheDialogBySetting) {
    for (bool keyfiles : {true, false}) {
        SCOPED_TRACE(keyfiles);
        bool sawKeyfileField = false;
        // A zero timer fires once askPassword's modal loop is running, so the lambda finds the
        // dialog as the active modal widget and fills it in; an ASSERT failure there only leaves
        // the lambda.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            sawKeyfileField = Desktop::findControl<QLineEdit>(dialog, kIdKeyfile) != nullptr;
            control(dialog, kIdPassword)->setText("typed");
            if (sawKeyfileField)
                control(dialog, kIdKeyfile)->setText(m_keyfile);
            pressOk(dialog);
        });
        // keyfile starts out as "stale" so the run without keyfiles proves askPassword sets it to
        // empty.
        std::string password, keyfile = "stale";
        EXPECT_TRUE(askPassword(nullptr, keyfiles, password, keyfile));
        EXPECT_EQ(sawKeyfileField, keyfiles);
        EXPECT_EQ(password, "typed");
        EXPECT_EQ(keyfile, keyfiles ? m_keyfile.toStdString() : "");
    }
}

// The question says which container it is for and comes up in the middle of its parent.
TEST_F(PasswordDialogs, TheQuestionNamesItsContainerAndSitsOnItsParent) {
    // The parent gets a fixed geometry and is shown, so the dialog's position can be compared with
    // the parent's centre.
    QWidget parent;
    parent.setGeometry(300, 200, 600, 400);
    parent.show();
    QString title;
    QPoint centre;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        centre = dialog->frameGeometry().center();
        // Rejecting the dialog makes askPassword return false.
        dialog->reject();
    });
    std::string password, keyfile;
    EXPECT_FALSE(askPassword(&parent, false, password, keyfile, "notes.qvc"));
    EXPECT_EQ(title, "Please enter password - notes.qvc");
    // The two centres may differ by at most 4 pixels, measured as |dx| + |dy|.
    EXPECT_LE((centre - parent.frameGeometry().center()).manhattanLength(), 4);
}
