// The main window without a system: no drive control, the settings and the "lang" folder in a
// temporary directory, the program's language object installed, message boxes and file dialogs
// answered from a script.
#pragma once

#include "PelkUtilities/IPelkFactory.h"
#include "PelkUtilities/MessageBox.h"
#include "app/LanguageAccess.h"
#include "frame/CMainFrame.h"
#include "settings/tOptions.h"
#include "testsupport/TempDir.h"
#include "ui/Dialogs.h"
#include "win32/Profile.h"
#include "win32/Registry.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QMenuBar>

#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace FrameTests {

struct tAsked {
    std::string text;
    std::string caption;
    unsigned flags;
};

class FrameFixture : public ::testing::Test {
protected:
    // gtest calls this before each test; the test then calls startFrame itself, so a test can
    // write settings or language files before the window first reads them.
    void SetUp() override {
        // The temporary root is made first because each environment entry below points into it,
        // and TearDown removes it last, after those entries are gone.
        m_root = std::make_unique<TestSupport::TempDir>("quorlin-frame");
        // Each of the three variables is pointed at a subdirectory of the root that has the
        // variable's own name, so settings, state and data paths all fall inside the temporary
        // tree for this test.
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "QUORLIN_DATA_DIR"})
            m_environment.push_back(
                std::make_unique<TestSupport::ScopedEnvironment>(name, m_root->subdir(name)));
        // Sits under the QUORLIN_DATA_DIR subdirectory, so the files writeLanguage puts here land
        // below the data directory the environment points at.
        m_langFolder = m_root->subdir("QUORLIN_DATA_DIR/lang");
        Win32::SetRegistryKey(QuorlinCore::CompanyKey);
        Win32::SetProfileName("Quorlin");
        QuorlinGui::setLanguage(getPelkFactory()->createLanguage());
        // The responder in place before is kept so TearDown can put it back. Each box is recorded
        // in m_asked, then answered with the front of m_answers.
        m_previousBoxes = PelkUtilities::setMessageBoxResponder(
            [this](PelkUtilities::HWND, const std::string& text, const std::string& caption,
                   unsigned flags) {
                m_asked.push_back({text, caption, flags});
                // With no scripted answer left, every box gets IdNo, whatever buttons its flags
                // ask for.
                if (m_answers.empty())
                    return int(PelkUtilities::IdNo);
                const int answer = m_answers.front();
                m_answers.pop_front();
                return answer;
            });
        m_previousFiles =
            Desktop::setFileDialogResponder([this](const Desktop::tFileDialogRequest&) {
                if (m_files.empty())
                    return QString();
                const QString file = QString::fromStdString(m_files.front());
                m_files.pop_front();
                return file;
            });
    }

    // The frame goes before the options because it was built on a reference to *m_options; the
    // responders and language are restored before the environment and the root are released.
    void TearDown() override {
        m_frame.reset();
        m_options.reset();
        PelkUtilities::setMessageBoxResponder(m_previousBoxes);
        Desktop::setFileDialogResponder(m_previousFiles);
        QuorlinGui::setLanguage({});
        m_environment.clear();
        m_root.reset();
    }

    // The settings as a fresh start of the program would read them, and the window on them.
    void startFrame() {
        // The old window is destroyed before its options object is replaced, so calling startFrame
        // a second time acts like a restart that reads the stored settings again.
        m_frame.reset();
        m_options = std::make_unique<QuorlinCore::tOptions>();
        // The drive control argument is nullptr, so this window works without one.
        m_frame = std::make_unique<QuorlinGui::CMainFrame>(*m_options, nullptr);
        m_frame->start();
    }

    void writeLanguage(const std::string& name, const std::string& text) {
        // A temporary stream that writes and closes within this statement; an existing file of
        // that name is overwritten.
        std::ofstream(m_langFolder + "/" + name, std::ios::binary) << text;
    }

    // The bytes of a value of the program's settings; false when missing.
    static bool rawValue(const std::string& section, const std::string& name,
                         std::vector<BYTE>& data) {
        HKEY key = nullptr;
        const std::string path = "Software\\Morvane software\\Quorlin\\" + section;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        DWORD type = 0;
        DWORD size = 0;
        // Two-call read: this first query has no buffer and only reports the size; data is resized
        // to it and the second query fills it. If opening fails, data is left untouched.
        LONG result = RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size);
        data.resize(size);
        if (result == ERROR_SUCCESS)
            result = RegQueryValueExA(key, name.c_str(), nullptr, &type, data.data(), &size);
        RegCloseKey(key);
        return result == ERROR_SUCCESS;
    }

    // No terminating zero is added, so the result compares byte for byte with what rawValue
    // returns for the same text.
    static std::vector<BYTE> bytes(const std::string& text) {
        return std::vector<BYTE>(text.begin(), text.end());
    }

    // The texts of a menu's items in order; a separator is "-".
    static std::vector<std::string> textsOf(const QMenu* menu) {
        std::vector<std::string> texts;
        for (const QAction* action : menu->actions())
            texts.push_back(action->isSeparator() ? "-" : action->text().toStdString());
        return texts;
    }

    // Unlike textsOf, a separator is not marked here; its text is taken as it is.
    static std::vector<std::string> menuBarTitles(QMenuBar* bar) {
        std::vector<std::string> titles;
        for (const QAction* action : bar->actions())
            titles.push_back(action->text().toStdString());
        return titles;
    }

    std::unique_ptr<TestSupport::TempDir> m_root;
    std::vector<std::unique_ptr<TestSupport::ScopedEnvironment>> m_environment;
    std::string m_langFolder;
    std::unique_ptr<QuorlinCore::tOptions> m_options;
    std::unique_ptr<QuorlinGui::CMainFrame> m_frame;
    // This keeps growing for the whole test; tests that count boxes clear it first.
    std::vector<tAsked> m_asked;
    std::deque<int> m_answers;
    std::deque<std::string> m_files;

private:
    PelkUtilities::tMessageBoxResponder m_previousBoxes;
    Desktop::tFileDialogResponder m_previousFiles;
};

} // namespace FrameTests
