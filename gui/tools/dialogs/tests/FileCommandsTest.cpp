// "Encrypt file..." and "Decrypt file..." driven as a user would: choosers, password dialogs,
// the progress dialog and its Cancel.
#include "FileCommands.h"
#include "DialogScript.h"
#include "PasswordDialogs.h"
#include "ToolsTestSupport.h"

#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace ToolsUiTest;
using ToolsTest::readFile;
using ToolsTest::writeFile;

namespace {

constexpr int kProgressBar = 5008; // the utility library's progress dialog
// The case names below treat one MB as one chunk, so 3 * MB + 7 gives three full chunks and a bit.
constexpr size_t MB = 1048576;

// Either dialog counts. One asks for the password twice and the other once, which is why the
// fields below are set only if present.
bool isPasswordDialog(QWidget* window) {
    return isA<PelkWizard::CChangePasswordDlg>(window) || isA<PelkWizard::CPasswordDlg>(window);
}

class FileCommands : public testing::Test {
protected:
    // The window is shown so it can be the parent of the dialogs, and so its enabled state during
    // a run means something.
    void SetUp() override { m_window.show(); }

    QString path(const char* name) const { return QString::fromStdString(m_dir.file(name)); }

    // Answers the next password dialog with password (twice where it asks twice), or
    // cancels it when cancel is set.
    std::unique_ptr<CWhenReady> answerPassword(std::string password, bool cancel = false) {
        // The CWhenReady is made before the command starts. It polls from the command's own modal
        // loops, since the command returns only when everything is over, and dropping the pointer
        // stops it.
        return std::make_unique<CWhenReady>(isPasswordDialog, [password, cancel](QWidget* w) {
            for (int id : {PelkWizard::kIdPassword, PelkWizard::kIdConfirmation}) {
                if (auto* edit = Desktop::findControl<QLineEdit>(w, id))
                    edit->setText(QString::fromStdString(password));
            }
            Desktop::findControl<QPushButton>(w, cancel ? PelkWizard::kIdDialogCancel
                                                        : PelkWizard::kIdDialogOk)
                ->click();
        });
    }

    // Presses the progress dialog's Cancel once its bar has reached position.
    std::unique_ptr<CWhenReady> cancelAt(int position) {
        return std::make_unique<CWhenReady>(
            [position](QWidget* w) {
                auto* bar = ownControl<QProgressBar>(w, kProgressBar);
                return bar != nullptr && bar->value() >= position;
            },
            [this](QWidget* w) {
                // The main window's state is recorded at the moment of cancel, because after the
                // run it is enabled again and would prove nothing.
                m_windowEnabledDuringRun = m_window.isEnabled();
                // 2 is Cancel. readyButton returns only an enabled button in this window itself.
                readyButton(w, 2)->click();
            });
    }

    void run(bool encrypt, const QString& source, const QString& destination,
             const std::string& password) {
        // The choosers are answered in the order they come up: the source first, then the
        // destination.
        m_files.m_answers = {source, destination};
        auto answer = answerPassword(password);
        encrypt ? PelkToolsUi::encryptFileCommand(&m_window)
                : PelkToolsUi::decryptFileCommand(&m_window);
        // done() shows that a password dialog really came up and was answered.
        EXPECT_TRUE(answer->done());
    }

    // The one message of a run that went well: what became of the file, and where it is.
    void expectDone(const char* caption, const QString& text) {
        ASSERT_EQ(m_messages.m_shown.size(), 1u);
        EXPECT_EQ(m_messages.m_shown[0].caption, caption);
        EXPECT_EQ(m_messages.m_shown[0].text, text.toStdString());
        EXPECT_EQ(m_messages.m_shown[0].flags,
                  unsigned(PelkUtilities::MbOk | PelkUtilities::MbIconInformation));
    }

    ToolsTest::TempDir m_dir;
    CMessages m_messages;
    CFileChoices m_files;
    QWidget m_window;
    bool m_windowEnabledDuringRun = true;
};

TEST_F(FileCommands, EncryptThenDecryptGivesTheSameBytesAndTheCommandLineReadsTheFile) {
    struct tCase {
        const char* name;
        size_t size;
        std::string password;
    };
    const std::vector<tCase> cases = {
        {"one byte", 1, "dialog password"},
        {"three chunks and a bit", 3 * MB + 7, "another one"},
        {"empty password: the built-in one", MB + 1, ""},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The seed is taken from the size, so each case writes different bytes.
        const std::vector<uint8_t> plain = ToolsTest::mixedData(c.size, uint32_t(c.size));
        writeFile(m_dir.file("plain"), plain);
        // Clearing before each case makes the counts below cover this run alone.
        m_files.m_requests.clear();
        m_messages.m_shown.clear();
        run(true, path("plain"), path("sealed"), c.password);
        expectDone("Encrypt file", "The file was encrypted into " + path("sealed") + ".");
        // The save chooser proposes the source and takes any file.
        ASSERT_EQ(m_files.m_requests.size(), 2u);
        EXPECT_EQ(m_files.m_requests[1].kind, Desktop::FileDialogKind::Save);
        // The directory field carries the source's full path, which is how the chooser proposes
        // the source.
        EXPECT_EQ(m_files.m_requests[1].directory, path("plain"));
        EXPECT_NE(readFile(m_dir.file("sealed")), plain);

        m_messages.m_shown.clear();
        run(false, path("sealed"), path("back"), c.password);
        expectDone("Decrypt file", "The file was decrypted into " + path("back") + ".");
        EXPECT_EQ(readFile(m_dir.file("back")), plain);

        // This cross-checks the file format against the command-line tool, which reads the
        // password from a file. It is run only when a password was typed.
        if (!c.password.empty()) {
            writeFile(m_dir.file("pw"), {c.password.begin(), c.password.end()});
            QProcess cli;
            cli.start(QUORLIN_CLI_PATH, {"decrypt-file", path("sealed"), path("by-cli"), "--force",
                                         "--password-file", path("pw")});
            // The wait is capped at 60000 ms, so a hung tool fails the test instead of stalling
            // it.
            ASSERT_TRUE(cli.waitForFinished(60000));
            EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
            EXPECT_EQ(readFile(m_dir.file("by-cli")), plain);
        }
    }
}

TEST_F(FileCommands, CancelHalfWayLeavesNoOutputAndTheSourceIntact) {
    // Six MB is long enough that a cancel at position 2 lands in the middle of the job.
    const std::vector<uint8_t> plain = ToolsTest::mixedData(6 * MB);
    writeFile(m_dir.file("plain"), plain);
    struct tCase {
        const char* name;
        const char* destination;
    };
    // Writing over the source itself checks that a cancel does not cut the source short.
    for (const tCase& c : {tCase{"a new file", "sealed"}, tCase{"the source itself", "plain"}}) {
        SCOPED_TRACE(c.name);
        auto cancel = cancelAt(2);
        run(true, path("plain"), path(c.destination), "pw");
        EXPECT_TRUE(cancel->done());
        // The main window waits while the job runs; the progress dialog's Cancel does not.
        EXPECT_FALSE(m_windowEnabledDuringRun);
        EXPECT_TRUE(m_window.isEnabled());
        // A cancel is no error and leaves no partial or temporary file.
        EXPECT_TRUE(m_messages.m_shown.empty());
        EXPECT_EQ(m_dir.names(), std::vector<std::string>{"plain"});
        EXPECT_EQ(readFile(m_dir.file("plain")), plain);
    }

    // The same for decryption, half way through a whole encrypted file.
    run(true, path("plain"), path("sealed"), "pw");
    const std::vector<uint8_t> sealed = readFile(m_dir.file("sealed"));
    auto cancel = cancelAt(3);
    run(false, path("sealed"), path("back"), "pw");
    EXPECT_TRUE(cancel->done());
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("back")));
    EXPECT_EQ(readFile(m_dir.file("sealed")), sealed);
}

TEST_F(FileCommands, FailuresAreReportedAsErrorsAndLeaveNothingBehind) {
    // MB + 100 bytes gives two chunks when encrypted, which the damaged case below depends on.
    writeFile(m_dir.file("plain"), ToolsTest::mixedData(MB + 100));
    run(true, path("plain"), path("sealed"), "right");
    ASSERT_EQ(m_messages.m_shown.size(), 1u);
    writeFile(m_dir.file("not-sealed"), ToolsTest::mixedData(5000));
    // Two chunks, the second one damaged near its end: the first chunk opens.
    std::vector<uint8_t> damaged = readFile(m_dir.file("sealed"));
    // Flipping a byte 20 from the end lands inside the last chunk. The first chunk still opens, so
    // the failure shows only after the destination chooser, hence 2 choosers for that case.
    damaged[damaged.size() - 20] ^= 0x55;
    writeFile(m_dir.file("damaged-late"), damaged);
    struct tCase {
        const char* name;
        bool encrypt;
        const char* source;
        std::string password;
        const char* message;
        size_t choosersShown; // a failure known from the first chunk asks for no destination
    };
    const std::vector<tCase> cases = {
        {"wrong password",
         false,
         "sealed",
         "wrong",
         "The file does not open with this password: the password is wrong, or the file was "
         "changed or damaged.",
         1},
        {"not an encrypted file", false, "not-sealed", "right", "File is corrupted", 1},
        {"damaged after the first chunk", false, "damaged-late", "right", "Decryption error", 2},
        {"missing source", true, "missing", "pw", "Can not read file", 1},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_messages.m_shown.clear();
        m_files.m_requests.clear();
        run(c.encrypt, path(c.source), path("out"), c.password);
        ASSERT_EQ(m_messages.m_shown.size(), 1u);
        EXPECT_EQ(m_messages.m_shown[0].text, c.message);
        EXPECT_EQ(m_messages.m_shown[0].caption, "Error");
        EXPECT_EQ(m_messages.m_shown[0].flags,
                  unsigned(PelkUtilities::MbOk | PelkUtilities::MbIconError));
        EXPECT_EQ(m_files.m_requests.size(), c.choosersShown);
        EXPECT_FALSE(std::filesystem::exists(m_dir.file("out")));
        // The four are plain, sealed, not-sealed and damaged-late.
        EXPECT_EQ(m_dir.names().size(), 4u); // the three files made above: no temporary file
    }
}

TEST_F(FileCommands, TurningBackAtAnyQuestionDoesNothing) {
    writeFile(m_dir.file("plain"), ToolsTest::mixedData(1000));
    run(true, path("plain"), path("sealed"), "pw");
    m_messages.m_shown.clear();
    for (bool encrypt : {true, false}) {
        const QString source = path(encrypt ? "plain" : "sealed");
        struct tCase {
            const char* name;
            std::deque<QString> choices;
            bool cancelPassword;
            size_t choosersShown;
        };
        // A "" answer is a cancelled chooser. With the password dialog cancelled only one chooser
        // shows, so the password is asked before the destination.
        const std::vector<tCase> cases = {
            {"no source chosen", {""}, false, 1},
            {"password dialog cancelled", {source, path("out")}, true, 1},
            {"no destination chosen", {source, ""}, false, 2},
        };
        for (const tCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (encrypt ? " (encrypt)" : " (decrypt)"));
            m_files.m_requests.clear();
            // The answers are replaced for each case, so leftovers from one case cannot leak into
            // the next.
            m_files.m_answers = c.choices;
            auto answer = answerPassword("pw", c.cancelPassword);
            encrypt ? PelkToolsUi::encryptFileCommand(&m_window)
                    : PelkToolsUi::decryptFileCommand(&m_window);
            EXPECT_EQ(m_files.m_requests.size(), c.choosersShown);
            EXPECT_TRUE(m_messages.m_shown.empty());
            std::vector<std::string> names = m_dir.names();
            // Sorting makes the check independent of the order in which the folder lists its
            // files.
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names, (std::vector<std::string>{"plain", "sealed"}));
        }
    }
}

} // namespace
