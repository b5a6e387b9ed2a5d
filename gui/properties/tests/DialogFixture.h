// One private system per test program; containers made, mounted and unmounted by the real
// `quorlin`; message boxes, file dialogs and password prompts answered from queues.
#pragma once

#include "PelkUtilities/MessageBox.h"
#include "SecretPrompts.h"
#include "testsupport/PrivateSystem.h"
#include "ui/Dialogs.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace PropertiesTests {

// One message box shown by the code under test, as the responder installed in SetUp records it, so
// a test can check its text, caption and flags afterwards.
struct tAsked {
    std::string text;
    std::string caption;
    unsigned flags;
};

class DialogFixture : public ::testing::Test {
protected:
    // Registered once by SetUpTestSuite, so it runs after every suite has finished; it deletes the
    // shared system and nulls the pointer.
    struct tStop final : ::testing::Environment {
        void TearDown() override {
            delete s_system;
            s_system = nullptr;
        }
    };

    // Default password for create and mount, and the usual answer tests queue for password
    // prompts.
    static constexpr char Password[] = "correct horse";

    // One system for the whole program, booted by the first suite and stopped at its end.
    static void SetUpTestSuite() {
        // Booting only when no system exists yet keeps one system for the whole program; when
        // missing() gives a reason nothing is booted, and SetUp then skips each test with that
        // reason.
        if (s_system != nullptr || !TestSupport::PrivateSystem::missing().empty())
            return;
        s_system = new TestSupport::PrivateSystem();
        // The boot result is kept rather than asserted, so each test's SetUp can fail with the
        // host's log.
        s_booted = s_system->boot();
        ::testing::AddGlobalTestEnvironment(new tStop);
    }

    void SetUp() override {
        // Checked before s_booted because s_system is still null when the system is missing, and
        // the assert's message reads s_system.
        if (std::string why = TestSupport::PrivateSystem::missing(); !why.empty())
            GTEST_SKIP() << why;
        ASSERT_TRUE(s_booted) << s_system->host().logText();
        // Every box is logged; with no queued answer a Yes/No box (low four flag bits) gets No and
        // any other gets OK, so an unplanned question is declined.
        m_previousBoxes = PelkUtilities::setMessageBoxResponder(
            [this](PelkUtilities::HWND, const std::string& text, const std::string& caption,
                   unsigned flags) {
                m_asked.push_back({text, caption, flags});
                if (m_answers.empty())
                    return (flags & 0xF) == PelkUtilities::MbYesNo ? int(PelkUtilities::IdNo)
                                                                   : int(PelkUtilities::IdOk);
                // Queued answers are consumed in order, one per box.
                const int answer = m_answers.front();
                m_answers.pop_front();
                return answer;
            });
        // Each prompt records its kind and container; the keyfile is always cleared, and an empty
        // queue returns false as Cancel does.
        m_previousSecrets = QuorlinProperties::setSecretResponder(
            [this](const QuorlinProperties::tSecretRequest& request, std::string& password,
                   std::string& keyfile) {
                m_secretKinds.push_back(request.kind);
                m_secretContainers.push_back(request.container);
                keyfile.clear();
                if (m_secrets.empty())
                    return false; // cancelled
                password = m_secrets.front();
                m_secrets.pop_front();
                return true;
            });
        // File dialogs are logged and answered from m_files; an empty queue returns an empty
        // QString, which the tests treat as a cancelled dialog.
        m_previousFiles =
            Desktop::setFileDialogResponder([this](const Desktop::tFileDialogRequest& request) {
                m_fileRequests.push_back(request);
                if (m_files.empty())
                    return QString();
                const QString file = m_files.front();
                m_files.pop_front();
                return file;
            });
    }

    void TearDown() override {
        // Forced unmount after each test, so that a mount a test leaves behind cannot make the
        // next test's container look in use; skipped when boot failed.
        if (s_booted)
            quorlin({"unmount-all", "--force"});
        PelkUtilities::setMessageBoxResponder(m_previousBoxes);
        QuorlinProperties::setSecretResponder(m_previousSecrets);
        Desktop::setFileDialogResponder(m_previousFiles);
    }

    static std::string root() { return s_system->host().root(); }
    static std::string path(const std::string& name) { return root() + "/" + name; }
    static std::string passwordFile(const std::string& password) {
        // Named by the password's hash, so the same password reuses one file; callers rewrite the
        // file before each use.
        return root() + "/password-" + std::to_string(std::hash<std::string>{}(password));
    }

    // The real command-line program, as another process; its exit code.
    static int quorlin(const std::vector<std::string>& arguments) {
        QStringList list;
        for (const std::string& argument : arguments)
            list << QString::fromStdString(argument);
        QProcess process;
        // Standard error reaches the test's output; standard output is dropped.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(QUORLIN_CLI_PATH, list);
        // Waits up to 120000 ms; a timeout or an abnormal exit both give -1, so callers count only
        // exit code 0 as success.
        if (!process.waitForFinished(120000))
            return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // A small FAT container (a few MB keep the recode quick), replacing an older one.
    static bool create(const std::string& name, int cipher, const std::string& password = Password,
                       int sizeMb = 4) {
        // Removes an older container and its ".recode" file, so leftovers from an earlier run are
        // never reopened.
        std::filesystem::remove(path(name));
        std::filesystem::remove(path(name) + ".recode");
        std::ofstream(passwordFile(password)) << password << "\n";
        return quorlin({"create", path(name), "--size", std::to_string(sizeMb), "--fs", "FAT",
                        "--cipher", std::to_string(cipher), "--no-fill", "--password-file",
                        passwordFile(password)}) == 0;
    }

    static bool addSubcontainer(const std::string& name, const std::string& password) {
        std::ofstream(passwordFile(password)) << password << "\n";
        // "--sub" adds a 2 MB subcontainer with cipher 1 to the existing file, opened by its own
        // password.
        return quorlin({"create", path(name), "--sub", "--size", "2", "--fs", "FAT", "--cipher",
                        "1", "--no-fill", "--password-file", passwordFile(password)}) == 0;
    }

    static bool mount(const std::string& name, char letter,
                      const std::string& password = Password) {
        std::ofstream(passwordFile(password)) << password << "\n";
        return quorlin({"mount", path(name), "--letter", std::string(1, letter), "--password-file",
                        passwordFile(password)}) == 0;
    }
    static bool unmount(char letter) { return quorlin({"unmount", std::string(1, letter)}) == 0; }
    static std::string drive(char letter) { return s_system->drive(letter); }

    static std::string readAll(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        // Whole file in binary; a missing file gives an empty string.
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void writeAll(const std::string& file, const std::string& content) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    }

    // Content that differs from block to block, so that a misplaced block shows.
    static std::string sample(size_t size, unsigned seed) {
        std::string content(size, '\0');
        for (size_t i = 0; i < size; ++i)
            content[i] = static_cast<char>((i * 131 + seed * 7 + i / 4096) & 0xFF);
        return content;
    }

    // Exact whole-text match, not a substring.
    bool wasAsked(const std::string& text) const {
        for (const tAsked& asked : m_asked)
            if (asked.text == text)
                return true;
        return false;
    }

    // Shared by all fixtures; tStop deletes s_system.
    static inline TestSupport::PrivateSystem* s_system = nullptr;
    static inline bool s_booted = false;

    // Each test gets a fresh fixture, so these start empty; tests fill the deques before acting,
    // and the vectors grow until a test clears them.
    std::vector<tAsked> m_asked;
    std::deque<int> m_answers;
    std::deque<std::string> m_secrets;
    std::vector<QuorlinProperties::tSecretKind> m_secretKinds;
    std::vector<std::string> m_secretContainers;
    std::deque<QString> m_files;
    std::vector<Desktop::tFileDialogRequest> m_fileRequests;

private:
    // The responders in place before SetUp, put back by TearDown.
    PelkUtilities::tMessageBoxResponder m_previousBoxes;
    QuorlinProperties::tSecretResponder m_previousSecrets;
    Desktop::tFileDialogResponder m_previousFiles;
};

} // namespace PropertiesTests
