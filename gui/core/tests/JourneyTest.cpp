// The desktop program as a person uses it, in one process: a container made with the wizard,
// mounted from the favourites, written, re-keyed and re-encrypted, the tools, two languages,
// and a quit with a disk still mounted. Then every window opened twice.
#include "JourneyFixture.h"

#include "CContainerPropertiesDlg.h"
#include "ControlIds.h"
#include "CWipeManagerDlg.h"
#include "ToolControlIds.h"
#include "panel/CStaticContainerInfo.h"
#include "shared/CipherIds.h"

#include <QProgressBar>

#include <fstream>

using namespace GuiTests;
using namespace ToolsUiTest;
namespace fs = std::filesystem;

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string mixedText(size_t size) {
    std::string text;
    for (size_t i = 0; text.size() < size; ++i)
        text += "line " + std::to_string(i * 2654435761u) + "\n";
    text.resize(size);
    return text;
}

} // namespace

class Journey : public JourneyFixture {};

TEST_F(Journey, CreateMountWriteRekeyUseTheToolsAndQuitWithADiskMounted) {
    const std::string file = container("journey.qvc");
    const std::string first = "first journey password";
    const std::string second = "second journey password";

    // Containers -> "Create container...": the wizard makes it and it becomes a favourite.
    createWithWizard(file, first);
    ASSERT_TRUE(fs::exists(file));
    ASSERT_TRUE(m_options.isFavorite(file)) << lastAsked();

    // Favorites -> the container: mounted with its password.
    mountFavorite(file, first);
    char letter = letterOf(file);
    ASSERT_NE(letter, 0) << lastAsked();

    // A file through the disk; the panel shows the space it takes.
    selectMounted(letter);
    const uint64_t usedBefore = m_frame->infoPanel()->facts().usedBytes;
    const std::string written = mixedText(2 << 20);
    std::ofstream(drive(letter) + "/journey.txt", std::ios::binary) << written;
    m_frame->refreshDrives();
    selectMounted(letter);
    EXPECT_TRUE(m_frame->infoPanel()->facts().valid);
    EXPECT_GE(m_frame->infoPanel()->facts().usedBytes, usedBefore + (2 << 20) - 65536);

    chooseLanguage("German");
    EXPECT_EQ(m_frame->menuBar()->actions().front()->text(), "Container");

    // The properties want the disk unmounted: Disk -> "Unmount...".
    click(QuorlinGui::IdUnmount);
    ASSERT_EQ(letterOf(file), 0) << lastAsked();

    // Containers -> "Edit container..." with the favourite selected: no file chooser, the
    // question names the container and comes again after a typing mistake; then a new
    // password and Twofish instead of AES.
    m_frame->favoritesList()->topLevelItem(0)->setSelected(true);
    m_files.m_requests.clear();
    m_secrets = {"mistyped password", first, second};
    m_secretsAsked.clear();
    m_asked.clear();
    bool edited = false;
    CWhenReady properties(
        [](QWidget* window) { return isA<QuorlinProperties::CContainerPropertiesDlg>(window); },
        [&](QWidget* window) {
            Desktop::findControl<QPushButton>(window, QuorlinProperties::kIdChangePassword)
                ->click();
            Desktop::findControl<QComboBox>(window, QuorlinProperties::kIdAlgorithmCombo)
                ->setCurrentIndex(static_cast<int>(CipherIds::Twofish256));
            Desktop::findControl<QPushButton>(window, QuorlinProperties::kIdOk)->click();
            edited = !window->isVisible();
            if (window->isVisible())
                static_cast<QDialog*>(window)->reject();
        });
    click(QuorlinGui::IdEditContainer);
    ASSERT_TRUE(edited) << lastAsked();
    EXPECT_TRUE(m_files.m_requests.empty());
    ASSERT_EQ(m_secretsAsked.size(), 3u);
    for (const auto& asked : m_secretsAsked)
        EXPECT_EQ(asked.container, file);
    EXPECT_EQ(m_secretsAsked[0].parent, m_frame.get()) << "over the main window";
    EXPECT_TRUE(wasAsked("Das Passwort ist falsch") || wasAsked("Password is incorrect"))
        << lastAsked();

    // Mounted again with the new password only; the file is still there.
    m_asked.clear();
    mountFavorite(file, first);
    EXPECT_EQ(letterOf(file), 0);
    mountFavorite(file, second);
    letter = letterOf(file);
    ASSERT_NE(letter, 0) << lastAsked();
    EXPECT_TRUE(readAll(drive(letter) + "/journey.txt") == written);
    EXPECT_NE(m_frame->mountedRows()[0].encryption.find("Twofish"), std::string::npos);

    // Tools -> "Encrypt file..." and "Decrypt file..." on a file of the disk.
    const std::string plain = drive(letter) + "/journey.txt";
    const std::string sealed = m_data->subdir("files") + "/journey.enc";
    const std::string opened = m_data->subdir("files") + "/journey.out";
    m_files.m_answers = {QString::fromStdString(plain), QString::fromStdString(sealed)};
    {
        const auto password = answerPassword("tool password");
        click(QuorlinGui::IdEncryptFile);
    }
    m_files.m_answers = {QString::fromStdString(sealed), QString::fromStdString(opened)};
    {
        const auto password = answerPassword("tool password");
        click(QuorlinGui::IdDecryptFile);
    }
    EXPECT_TRUE(readAll(opened) == written);

    // Tools -> "Wipe manager...": the decrypted copy is overwritten and removed.
    m_files.m_answers = {QString::fromStdString(opened)};
    bool wiped = false;
    CWhenReady runnerOk(
        [](QWidget* window) {
            return ownControl<QProgressBar>(window, 1004) != nullptr &&
                   readyButton(window, PelkToolsUi::kIdOk) != nullptr;
        },
        [](QWidget* window) { readyButton(window, PelkToolsUi::kIdOk)->click(); }, true);
    CWhenReady wipeManager(
        [](QWidget* window) { return isA<PelkToolsUi::CWipeManagerDlg>(window); },
        [&](QWidget* window) {
            Desktop::findControl<QPushButton>(window, PelkToolsUi::kIdWipeAddFile)->click();
            Desktop::findControl<QPushButton>(window, PelkToolsUi::kIdOk)->click();
            wiped = !fs::exists(opened);
            static_cast<QDialog*>(window)->reject();
        });
    click(QuorlinGui::IdWipeManager);
    EXPECT_TRUE(wiped) << lastAsked();

    chooseLanguage("English");
    EXPECT_EQ(m_frame->menuBar()->actions().front()->text(), "Containers");

    // Containers -> "Quit" with the disk mounted: asked once, the disk goes.
    m_asked.clear();
    int quits = 0;
    QObject::connect(m_frame.get(), &QuorlinGui::CMainFrame::quitRequested, [&] { ++quits; });
    click(QuorlinGui::IdQuit);
    EXPECT_EQ(quits, 1);
    ASSERT_FALSE(m_asked.empty());
    EXPECT_NE(m_asked[0].text.find("All containers will be unmounted"), std::string::npos);
    EXPECT_TRUE(QuorlinCore::listMountedDisks(getPelkDriveControl()).empty());
}

// Every window the menus open, twice in the same process, closed the way a person closes it.
TEST_F(Journey, EveryWindowOpensTwice) {
    const std::string file = container("first.qvc");
    m_options.favorites = {file};
    m_frame->rebuildFavorites();
    mountFavorite(file, Password);
    ASSERT_NE(letterOf(file), 0) << lastAsked();
    selectMounted(letterOf(file));

    const int windows[] = {
        QuorlinGui::IdCreateContainer, QuorlinGui::IdMount,        QuorlinGui::IdEditContainer,
        QuorlinGui::IdBackupHeader,    QuorlinGui::IdRestoreHeader, QuorlinGui::IdFormat,
        QuorlinGui::IdOrganizeFavorites, QuorlinGui::IdEncryptFile, QuorlinGui::IdDecryptFile,
        QuorlinGui::IdTextEncrypter,   QuorlinGui::IdPasswordsGenerator,
        QuorlinGui::IdWipeManager,     QuorlinGui::IdOptions,      QuorlinGui::IdAbout,
    };
    for (const char* language : {"English", "German"}) {
        chooseLanguage(language);
        for (int id : windows) {
            for (int time = 1; time <= 2; ++time) {
                SCOPED_TRACE(std::string(language) + ": command " + std::to_string(id) +
                             ", time " + std::to_string(time));
                // The file choosers and password questions are cancelled; the window that comes
                // up is closed with Escape as soon as it shows.
                m_files.m_answers = {QString::fromStdString(file)};
                m_secrets = {Password};
                m_password.clear();
                int closed = 0;
                CWhenReady closer(
                    [this](QWidget* window) {
                        return window != m_frame.get() && qobject_cast<QDialog*>(window) != nullptr;
                    },
                    [&](QWidget* window) {
                        ++closed;
                        QTest::keyClick(window, Qt::Key_Escape);
                        if (window->isVisible())
                            static_cast<QDialog*>(window)->reject();
                    },
                    true);
                click(id);
                EXPECT_TRUE(m_frame->isVisible());
            }
        }
    }
    EXPECT_EQ(letterOf(file) != 0, true);
}

// A busy disk: the unmount and quit questions name the disk and the program holding it, so the
// person can close that program instead of guessing.
TEST_F(Journey, TheBusyDiskQuestionsNameTheProgramsHoldingFiles) {
    const std::string file = container("second.qvc");
    m_options.favorites = {file};
    m_frame->rebuildFavorites();
    mountFavorite(file, Password);
    const char letter = letterOf(file);
    ASSERT_NE(letter, 0) << lastAsked();
    const std::string disk = std::string(1, letter) + ":\\";

    QProcess holder;
    holder.setWorkingDirectory(QString::fromStdString(drive(letter)));
    holder.start("sleep", {"60"});
    ASSERT_TRUE(holder.waitForStarted());
    const std::string named = "sleep (process id " + std::to_string(holder.processId()) + ")";

    // Disk -> "Unmount...": Yes, then No to forcing it.
    selectMounted(letter);
    m_asked.clear();
    m_answers = {PelkUtilities::IdYes, PelkUtilities::IdNo};
    click(QuorlinGui::IdUnmount);
    ASSERT_EQ(m_asked.size(), 2u);
    EXPECT_NE(m_asked[1].text.find("is used"), std::string::npos) << m_asked[1].text;
    EXPECT_NE(m_asked[1].text.find(named), std::string::npos) << m_asked[1].text;
    EXPECT_EQ(letterOf(file), letter);

    // Disk -> "Unmount all...": the disks listed, then the program again.
    m_asked.clear();
    m_answers = {PelkUtilities::IdYes, PelkUtilities::IdNo};
    click(QuorlinGui::IdUnmountAll);
    ASSERT_EQ(m_asked.size(), 2u);
    EXPECT_NE(m_asked[0].text.find(disk + "  " + file), std::string::npos) << m_asked[0].text;
    EXPECT_NE(m_asked[1].text.find(named), std::string::npos) << m_asked[1].text;

    // Containers -> "Quit": the same, and No keeps the program and the disk.
    m_asked.clear();
    m_answers = {PelkUtilities::IdYes, PelkUtilities::IdNo};
    int quits = 0;
    QObject::connect(m_frame.get(), &QuorlinGui::CMainFrame::quitRequested, [&] { ++quits; });
    click(QuorlinGui::IdQuit);
    EXPECT_EQ(quits, 0);
    ASSERT_EQ(m_asked.size(), 2u);
    EXPECT_NE(m_asked[0].text.find(disk + "  " + file), std::string::npos) << m_asked[0].text;
    EXPECT_NE(m_asked[1].text.find(named), std::string::npos) << m_asked[1].text;
    EXPECT_EQ(letterOf(file), letter);

    holder.kill();
    holder.waitForFinished();
}
