// Journeys through the main window without a system: a tool's progress window, then a new
// language chosen with the mouse, and back. The menus must survive their own clicks (a menu
// deleted while Qt still handles its mouse release corrupted the heap).
#include "FrameFixture.h"
#include "MenuClicks.h"

#include "DialogScript.h"
#include "PasswordDialogs.h"
#include "frame/CommandIds.h"

#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <filesystem>

using namespace FrameTests;
using namespace ToolsUiTest;

namespace {

bool isPasswordDialog(QWidget* window) {
    return Desktop::findControl<QLineEdit>(window, PelkWizard::kIdConfirmation) != nullptr ||
           Desktop::findControl<QLineEdit>(window, PelkWizard::kIdPassword) != nullptr;
}

// Types the password wherever the next password dialog asks for it, then OK.
std::unique_ptr<CWhenReady> answerPassword(const std::string& password) {
    return std::make_unique<CWhenReady>(isPasswordDialog, [password](QWidget* window) {
        for (int id : {PelkWizard::kIdPassword, PelkWizard::kIdConfirmation}) {
            if (auto* edit = Desktop::findControl<QLineEdit>(window, id))
                edit->setText(QString::fromStdString(password));
        }
        Desktop::findControl<QPushButton>(window, PelkWizard::kIdDialogOk)->click();
    });
}

int languageId(QuorlinGui::CMainFrame& frame, const std::string& name) {
    const auto& names = frame.languages();
    const auto found = std::find(names.begin(), names.end(), name);
    return found == names.end() ? -1
                                : QuorlinGui::IdLanguageBase + int(found - names.begin());
}

} // namespace

class LanguageJourney : public FrameFixture {};

TEST_F(LanguageJourney, EncryptAFileThenSwitchLanguagesWithTheMouse) {
    writeLanguage("English", "");
    std::filesystem::copy_file(QUORLIN_LANG_SOURCE_DIR "/German", m_langFolder + "/German");
    startFrame();
    m_frame->show();

    // Tools -> "Encrypt file..." on a 1 MB file: the progress window comes and goes.
    const std::string source = m_root->subdir("files") + "/notes.bin";
    { std::ofstream created(source); }
    std::filesystem::resize_file(source, 1 << 20);
    m_files = {source, source + ".enc"};
    {
        const auto password = answerPassword("journey password");
        GuiClicks::clickMenuBarItem(m_frame.get(), QuorlinGui::IdEncryptFile);
    }
    EXPECT_TRUE(std::filesystem::exists(source + ".enc"));

    // Language -> German, then English again, then German twice (the checked one).
    for (const char* name : {"German", "English", "German", "German"}) {
        SCOPED_TRACE(name);
        GuiClicks::clickMenuBarItem(m_frame.get(), languageId(*m_frame, name));
        QApplication::processEvents();
        EXPECT_EQ(m_options->language, name);
        EXPECT_EQ(m_frame->menuBar()->actions().front()->text().toStdString(),
                  std::string(name) == "German" ? "Container" : "Containers");
        // The menus still answer: the Language menu opens and lists both.
        EXPECT_EQ(textsOf(m_frame->languageMenu()),
                  (std::vector<std::string>{"English", "-", "German"}));
    }
}
