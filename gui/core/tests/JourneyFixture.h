// Whole journeys through the main window on a private system, the way a person goes: menus
// clicked with the mouse, the windows they open filled in and confirmed when they come up,
// message boxes answered Yes/OK (or from a script), file choosers from a queue, the shipped
// German file in the program's "lang" folder.
#pragma once

// Before Qt: the key slot record has a field that Qt takes for a keyword.
#include "ContainerCreation.h"
#include "ContainerLists.h"
#include "CreationControls.h"
#include "CreationWizard.h"

#include "DialogScript.h"
#include "GuiFixture.h"
#include "MenuClicks.h"
#include "PasswordDialogs.h"
#include "PelkUtilities/IPelkFactory.h"
#include "SecretPrompts.h"
#include "app/LanguageAccess.h"
#include "frame/CContainerList.h"
#include "frame/CMainFrame.h"
#include "frame/CommandIds.h"
#include "testsupport/TempDir.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>

namespace GuiTests {

// Runs after GuiSystemFixture::SetUp and adds its own data folder, languages, secret and message
// box responders and container lists, then shows and starts a window.
class JourneyFixture : public GuiSystemFixture {
protected:
    void SetUp() override {
        GuiSystemFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_data = std::make_unique<TestSupport::TempDir>("quorlin-journey");
        // Points the data directory at a fresh subdirectory for this fixture's lifetime; it is
        // released in TearDown just before the base TearDown.
        m_dataEnvironment = std::make_unique<TestSupport::ScopedEnvironment>(
            "QUORLIN_DATA_DIR", m_data->subdir("data"));
        const std::string lang = m_data->subdir("data/lang");
        // An empty English file is created, and the German one is copied from the source tree.
        std::ofstream(lang + "/English");
        std::filesystem::copy_file(QUORLIN_LANG_SOURCE_DIR "/German", lang + "/German");
        // Created only once both language files are in place.
        QuorlinGui::setLanguage(getPelkFactory()->createLanguage());
        // The person answers Yes and OK unless the journey scripts otherwise.
        m_previousBoxes = PelkUtilities::setMessageBoxResponder(
            [this](PelkUtilities::HWND, const std::string& text, const std::string& caption,
                   unsigned flags) {
                m_asked.push_back({text, caption, flags});
                if (!m_answers.empty()) {
                    const int answer = m_answers.front();
                    m_answers.pop_front();
                    return answer;
                }
                // Unlike the base fixture, a Yes/No box defaults to IdYes here; any other box gets
                // IdOk.
                return (flags & 0xF) == PelkUtilities::MbYesNo ? int(PelkUtilities::IdYes)
                                                               : int(PelkUtilities::IdOk);
            });
        m_previousSecrets = QuorlinProperties::setSecretResponder(
            [this](const QuorlinProperties::tSecretRequest& request, std::string& password,
                   std::string& keyfile) {
                // The keyfile is always cleared. Each request is recorded, and with m_secrets
                // empty the responder returns false.
                keyfile.clear();
                m_secretsAsked.push_back(request);
                if (m_secrets.empty())
                    return false;
                password = m_secrets.front();
                m_secrets.pop_front();
                return true;
            });
        // Installed before the window is built and removed only after it is destroyed in TearDown.
        PelkContainers::setContainerLists(&m_lists);
        m_frame = std::make_unique<QuorlinGui::CMainFrame>(m_options, getPelkDriveControl());
        m_frame->show();
        m_frame->start();
    }

    void TearDown() override {
        m_frame.reset();
        PelkContainers::setContainerLists(nullptr);
        PelkContainers::setCreationEnvironment({});
        QuorlinProperties::setSecretResponder(m_previousSecrets);
        PelkUtilities::setMessageBoxResponder(m_previousBoxes);
        QuorlinGui::setLanguage({});
        m_dataEnvironment.reset();
        GuiSystemFixture::TearDown();
    }

    void click(int commandId) { GuiClicks::clickMenuBarItem(m_frame.get(), commandId); }

    void chooseLanguage(const std::string& name) {
        const auto& names = m_frame->languages();
        const auto found = std::find(names.begin(), names.end(), name);
        ASSERT_NE(found, names.end()) << name;
        // The command id is IdLanguageBase plus the name's position; for example, "German" at
        // index 1 gives IdLanguageBase + 1. A failing ASSERT returns only from this helper.
        click(QuorlinGui::IdLanguageBase + int(found - names.begin()));
        EXPECT_EQ(m_options.language, name);
    }

    // The wizard, filled page by page as a person would, then Finish; the builder's OK once
    // the container is made.
    void createWithWizard(const std::string& path, const std::string& password,
                          const std::string& size = "8") {
        using namespace PelkCreation;
        bool finished = false;
        // Both watchers exist before the click below, so they are waiting when the windows come up
        // during it.
        ToolsUiTest::CWhenReady okWhenCreated(
            [](QWidget* window) {
                return window->windowTitle() == "Creating container..." &&
                       ToolsUiTest::readyButton(window, 1) != nullptr;
            },
            [](QWidget* window) { ToolsUiTest::readyButton(window, 1)->click(); }, true);
        ToolsUiTest::CWhenReady wizard(
            [](QWidget* window) { return qobject_cast<PelkWizard::CWizard*>(window) != nullptr; },
            [&](QWidget* window) {
                auto* w = static_cast<PelkWizard::CWizard*>(window);
                // Controls are looked up only on the current page, so each id must be read after
                // next() has moved to the page that holds it.
                auto control = [w](int id) {
                    return Desktop::findControl(w->page(w->currentIndex()), id);
                };
                qobject_cast<QLineEdit*>(control(IdPath))->setText(QString::fromStdString(path));
                qobject_cast<QComboBox*>(control(IdSize))->setEditText(QString::fromStdString(size));
                w->next();
                qobject_cast<QLineEdit*>(control(IdPassword))->setText(QString::fromStdString(password));
                qobject_cast<QLineEdit*>(control(IdConfirmation))
                    ->setText(QString::fromStdString(password));
                w->next();
                qobject_cast<QAbstractButton*>(control(IdFill))->setChecked(false);
                qobject_cast<QAbstractButton*>(control(IdMountAfterCreation))->setChecked(false);
                w->next();
                auto* fileSystem = qobject_cast<QComboBox*>(control(IdFileSystem));
                // findText gives -1 when no item is "FAT", and setCurrentIndex(-1) leaves nothing
                // selected.
                fileSystem->setCurrentIndex(fileSystem->findText("FAT"));
                // Finish only when next() reached the file system page; an earlier refusal leaves
                // the wizard on another page, and it is cancelled below.
                if (w->currentIndex() == PageFileSystem)
                    w->finish();
                finished = !w->isVisible();
                if (w->isVisible())
                    w->cancel(); // refused: the messages tell why
            });
        click(QuorlinGui::IdCreateContainer);
        EXPECT_TRUE(finished) << lastAsked();
    }

    // Selects the favourite and mounts it from the Favorites menu with this password.
    void mountFavorite(const std::string& path, const std::string& password) {
        const auto& favorites = m_options.favorites;
        const auto found = std::find(favorites.begin(), favorites.end(), path);
        ASSERT_NE(found, favorites.end()) << path;
        m_password = password;
        // The favourite's position is added to IdFavoriteBase; m_password is what the base
        // fixture's mount dialog responder will type.
        click(QuorlinGui::IdFavoriteBase + int(found - favorites.begin()));
    }

    // The letter of the mounted disk of this container, or 0.
    char letterOf(const std::string& path) {
        // The first row for this container that has a disk; the disk text starts with the letter.
        for (const auto& row : m_frame->mountedRows()) {
            if (row.containerPath == path && !row.disk.empty())
                return row.disk[0];
        }
        return 0;
    }

    void selectMounted(char letter) {
        auto* list = m_frame->mountedList();
        // Each matching row clears the selection and selects itself, so the last row that starts
        // with the letter ends up selected and current.
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            if (list->topLevelItem(row)->text(0).startsWith(QChar(letter))) {
                list->clearSelection();
                list->topLevelItem(row)->setSelected(true);
                list->setCurrentItem(list->topLevelItem(row));
            }
        }
    }

    // The password dialog of the file tools: the password (twice where it asks twice), OK.
    static std::unique_ptr<ToolsUiTest::CWhenReady> answerPassword(const std::string& password) {
        // Returned as a pointer so the caller keeps the watcher alive across its click. It fills
        // the confirmation only where the dialog has one.
        return std::make_unique<ToolsUiTest::CWhenReady>(
            [](QWidget* window) {
                return qobject_cast<PelkWizard::CSecretDialog*>(window) != nullptr;
            },
            [password](QWidget* window) {
                for (int id : {PelkWizard::kIdPassword, PelkWizard::kIdConfirmation}) {
                    if (auto* edit = Desktop::findControl<QLineEdit>(window, id))
                        edit->setText(QString::fromStdString(password));
                }
                Desktop::findControl<QPushButton>(window, PelkWizard::kIdDialogOk)->click();
            });
    }

    std::string lastAsked() const { return m_asked.empty() ? "" : m_asked.back().text; }
    // Substring search over every recorded box since m_asked was last cleared.
    bool wasAsked(const std::string& part) const {
        for (const auto& asked : m_asked) {
            if (asked.text.find(part) != std::string::npos)
                return true;
        }
        return false;
    }

    std::unique_ptr<TestSupport::TempDir> m_data;
    std::unique_ptr<TestSupport::ScopedEnvironment> m_dataEnvironment;
    QuorlinCore::tOptions m_options;
    // Declared after m_options so it is constructed on an options object that already exists.
    QuorlinCore::CSettingsContainerLists m_lists{m_options};
    std::unique_ptr<QuorlinGui::CMainFrame> m_frame;
    ToolsUiTest::CFileChoices m_files;
    // Consumed from the front, one entry per secret request.
    std::deque<std::string> m_secrets;
    std::vector<QuorlinProperties::tSecretRequest> m_secretsAsked;

private:
    // Separate from the base class's members of the same name, which hold the responders from
    // before the base SetUp.
    PelkUtilities::tMessageBoxResponder m_previousBoxes;
    QuorlinProperties::tSecretResponder m_previousSecrets;
};

} // namespace GuiTests
