// The desktop tests' fixture: one private system instance (driver and helper service) per test
// program with three containers made by the real `quorlin`, the settings in the instance's
// folders, and message boxes and mount dialogs answered from a script.
#pragma once

#include "PelkUtilities/MessageBox.h"
#include "SystemInstance.h"
#include "drivecontrol/Corvend.h"
#include "frame/CMainFrame.h"
#include "mount/CMountContainerDlg.h"
#include "settings/tOptions.h"
#include "ui/ControlId.h"
#include "win32/Profile.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace GuiTests {

// A file held open on a disk, so the disk is in use.
class COpenFile final {
public:
    // Opens or creates the file read-write with mode 0600. A failure leaves m_fd negative, which
    // ok() reports. Copying is deleted so that only one object ever closes the descriptor.
    explicit COpenFile(const std::string& path)
        : m_fd(::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600)) {}
    COpenFile(const COpenFile&) = delete;
    COpenFile& operator=(const COpenFile&) = delete;
    ~COpenFile() { close(); }
    bool ok() const { return m_fd >= 0; }
    // Sets m_fd to -1 after closing, so an explicit close followed by the destructor closes the
    // descriptor only once.
    void close() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

struct tAsked {
    std::string text;
    std::string caption;
    unsigned flags;
};

// The system instance and the three containers are static, made once for the whole suite in
// SetUpTestSuite; SetUp only checks the outcome for each test.
class GuiSystemFixture : public ::testing::Test {
protected:
    static constexpr char Password[] = "correct horse";

    static void SetUpTestSuite() {
        // When a requirement is missing nothing is booted and s_system stays null; SetUp then
        // skips every test with the reason.
        if (!CliTests::CSystemInstance::missing().empty())
            return;
        s_system = new CliTests::CSystemInstance();
        s_booted = s_system->boot();
        if (!s_booted)
            return;
        const std::string root = s_system->host().root();
        // Set for the whole process with overwrite on, under the instance root; nothing here
        // restores it.
        setenv("XDG_STATE_HOME", (root + "/state-home").c_str(), 1);
        // One shared password file, used by every create and every mount run through the
        // command-line program.
        std::ofstream(root + "/password") << Password << "\n";
        const struct {
            const char* name;
            const char* fileSystem;
            const char* cipher;
        } containers[] = {
            {"first.qvc", "FAT32", "1"}, {"second.qvc", "EXT4", "7"}, {"third.qvc", "FAT32", "8"}};
        for (const auto& c : containers) {
            // s_created starts true and && short-circuits, so after the first failing create no
            // more are attempted, and every test then fails at the assertion in SetUp.
            s_created = s_created && quorlin({"create", container(c.name), "--size", "64", "--fs",
                                              c.fileSystem, "--cipher", c.cipher, "--no-fill",
                                              "--password-file", root + "/password"}) == 0;
        }
    }
    static void TearDownTestSuite() {
        delete s_system;
        s_system = nullptr;
    }

    void SetUp() override {
        // Checked again for each test, because SetUpTestSuite returns early without recording why.
        if (std::string why = CliTests::CSystemInstance::missing(); !why.empty())
            GTEST_SKIP() << why;
        // A fatal failure here ends SetUp; derived fixtures check HasFatalFailure before going on.
        ASSERT_TRUE(s_booted) << s_system->host().logText();
        ASSERT_TRUE(s_created);
        Win32::SetRegistryKey(QuorlinCore::CompanyKey);
        Win32::SetProfileName("Quorlin");
        m_previousBoxes = PelkUtilities::setMessageBoxResponder(
            [this](PelkUtilities::HWND, const std::string& text, const std::string& caption,
                   unsigned flags) {
                m_asked.push_back({text, caption, flags});
                // The low four bits of flags are compared with MbYesNo: a Yes/No box gets IdNo,
                // any other box gets IdOk.
                if (m_answers.empty())
                    return (flags & 0xF) == PelkUtilities::MbYesNo ? int(PelkUtilities::IdNo)
                                                                   : int(PelkUtilities::IdOk);
                const int answer = m_answers.front();
                m_answers.pop_front();
                return answer;
            });
        // The user types m_password and presses OK (an empty one: Cancel); m_onDialog may
        // set other controls first.
        m_previousDialog =
            QuorlinGui::setMountDialogResponder([this](QuorlinGui::CMountContainerDlg& dialog) {
                // Counted before m_onDialog runs, so the count holds even if the hook fails an
                // assertion.
                ++m_passwordsAsked;
                if (m_onDialog)
                    m_onDialog(dialog);
                // The button is chosen from m_password before the field is filled; an empty
                // m_password still gets written and then Cancel is pressed.
                const int button =
                    m_password.empty() ? QuorlinGui::IdcMountCancel : QuorlinGui::IdcMountOk;
                Desktop::findControl<QLineEdit>(&dialog, QuorlinGui::IdcPassword)
                    ->setText(QString::fromStdString(m_password));
                Desktop::findControl<QPushButton>(&dialog, button)->click();
            });
    }

    void TearDown() override {
        // Only when a system was booted; it runs after each test so the next test starts with
        // nothing mounted.
        if (s_system != nullptr && s_booted)
            getPelkDriveControl()->unmountAll(true);
        PelkUtilities::setMessageBoxResponder(m_previousBoxes);
        QuorlinGui::setMountDialogResponder(m_previousDialog);
        std::error_code error;
        // Through the error_code overload, so a missing settings file makes no exception.
        std::filesystem::remove(
            s_system != nullptr ? s_system->host().configDir() + "/quorlin/user.reg" : "", error);
    }

    // Dereferences s_system, so it may only be called after a successful boot.
    static std::string container(const std::string& name) {
        return s_system->host().root() + "/" + name;
    }

    // The real command-line program, as another process.
    static int quorlin(const std::vector<std::string>& arguments) {
        QStringList list;
        for (const std::string& argument : arguments)
            list << QString::fromStdString(argument);
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QUORLIN_CLI_PATH, list);
        if (!process.waitForFinished(120000))
            return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // The disk is mounted by another process, so the window only learns of it when it looks at the
    // drives again.
    static int mountFromAnotherProcess(const std::string& name, char letter) {
        return quorlin({"mount", container(name), "--letter", std::string(1, letter),
                        "--password-file", s_system->host().root() + "/password"});
    }

    static std::string drive(char letter) { return s_system->drive(letter); }

    static inline CliTests::CSystemInstance* s_system = nullptr;
    static inline bool s_booted = false;
    static inline bool s_created = true;

    std::vector<tAsked> m_asked;
    std::deque<int> m_answers;
    // Starts as the shared password, so mount dialogs succeed unless a test changes it.
    std::string m_password = Password;
    int m_passwordsAsked = 0; // mount dialogs shown
    std::function<void(QuorlinGui::CMountContainerDlg&)> m_onDialog;

private:
    PelkUtilities::tMessageBoxResponder m_previousBoxes;
    QuorlinGui::tMountDialogResponder m_previousDialog;
};

// The main window shown and started on the private system, with settings of its own.
class GuiFrameFixture : public GuiSystemFixture {
protected:
    void SetUp() override {
        GuiSystemFixture::SetUp();
        // The base SetUp may have skipped or failed; building a window then would dereference a
        // system that does not exist.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_frame = std::make_unique<QuorlinGui::CMainFrame>(m_options, getPelkDriveControl());
        m_frame->show();
        m_frame->start();
    }
    void TearDown() override {
        // The window is destroyed before the base TearDown unmounts everything and restores the
        // responders.
        m_frame.reset();
        GuiSystemFixture::TearDown();
    }

    QuorlinCore::tOptions m_options;
    std::unique_ptr<QuorlinGui::CMainFrame> m_frame;
};

} // namespace GuiTests
