// The main window as a person meets it first, without a system: what the empty lists and the
// toolbar say (in English and German), the Help menu (the manual, its first steps, the web
// page, About), closing to the tray, and moving the window by its own area.
#include "FakeOpener.h"
#include "FrameFixture.h"

#include "app/CAboutBox.h"
#include "app/HelpFiles.h"
#include "frame/CContainerList.h"
#include "panel/CStaticContainerInfo.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <filesystem>
#include <optional>

using namespace FrameTests;
using QuorlinGui::CommandId;

namespace {

class FirstStart : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        std::filesystem::copy_file(QUORLIN_LANG_SOURCE_DIR "/German", m_langFolder + "/German");
    }

    // The manual where the program looks for it.
    std::string writeManual() {
        const std::string folder = m_root->subdir("QUORLIN_DATA_DIR/manual");
        std::ofstream(folder + "/index.html") << "<h2 id=\"first-steps\">First steps</h2>";
        return folder + "/index.html";
    }

    // Runs a Help command and waits for what it leads to: the opener's arguments, or a box.
    QStringList runHelp(int id, std::optional<int> openerExit) {
        UiTests::FakeOpener opener(openerExit);
        m_asked.clear();
        m_frame->onCommand(id);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !opener.received().isEmpty() || !m_asked.empty(); }, 15000));
        QTest::qWait(200); // an opener's late failure would come now
        return opener.received();
    }
};

TEST_F(FirstStart, EmptyListsSayWhatToDoFirstInEitherLanguage) {
    startFrame();
    struct Case {
        const char* language;
        const char* favorites; // the start of the hint
        const char* mounted;
        std::vector<std::string> buttons;
    };
    const Case cases[] = {
        {"English",
         "No favorite containers yet.",
         "No disk is mounted.",
         {"Create", "Mount", "Unmount", "Unmount all"}},
        {"German",
         "Noch keine Favoriten.",
         "Kein Laufwerk ist eingehängt.",
         {"Erstellen", "Einhängen", "Aushängen", "Alle aushängen"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        m_frame->chooseLanguage(c.language);
        EXPECT_TRUE(
            m_frame->favoritesList()->emptyHint().startsWith(QString::fromUtf8(c.favorites)))
            << m_frame->favoritesList()->emptyHint().toStdString();
        EXPECT_TRUE(m_frame->favoritesList()->emptyHint().contains(".qvc"));
        EXPECT_TRUE(m_frame->mountedList()->emptyHint().startsWith(QString::fromUtf8(c.mounted)));
        std::vector<std::string> buttons;
        for (QAction* action : m_frame->toolBar()->actions()) {
            if (action->isSeparator())
                continue;
            buttons.push_back(action->text().toStdString());
            EXPECT_NE(action->toolTip(), action->text()) << "a tip that explains";
        }
        EXPECT_EQ(buttons, c.buttons);
        EXPECT_EQ(m_frame->toolBar()->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        m_frame->grab(); // the hints paint without trouble
    }
    // A favourite fills the list: no hint drawn over it (the hint stays for when it empties).
    m_options->addFavorite("/tmp/a.qvc");
    m_frame->rebuildFavorites();
    EXPECT_EQ(m_frame->favoritesList()->topLevelItemCount(), 1);
}

TEST_F(FirstStart, HelpOpensTheManualAtItsFirstStepsOrSaysItFailed) {
    startFrame();
    for (int id : {QuorlinGui::IdHelpContents, QuorlinGui::IdOnlineTutorial,
                   QuorlinGui::IdMorvaneOnline, QuorlinGui::IdAbout})
        EXPECT_TRUE(m_frame->isCommandEnabled(id)) << id;

    // No manual installed: nothing to open.
    for (int id : {QuorlinGui::IdHelpContents, QuorlinGui::IdOnlineTutorial}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(runHelp(id, 0).isEmpty());
        ASSERT_EQ(m_asked.size(), 1u);
        EXPECT_EQ(m_asked[0].text, "Failed to launch help.");
    }

    const std::string manual = writeManual();
    const QString address = "file://" + QDir::cleanPath(QString::fromStdString(manual));
    struct Case {
        int id;
        std::optional<int> openerExit;
        QString opened; // empty: "Failed to launch help."
    };
    const Case cases[] = {
        {QuorlinGui::IdHelpContents, 0, address},
        {QuorlinGui::IdOnlineTutorial, 0, address + "#first-steps"},
        {QuorlinGui::IdOnlineTutorial, std::nullopt, {}}, // no xdg-open
        {QuorlinGui::IdHelpContents, 3, {}},              // xdg-open finds no browser
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const QStringList opened = runHelp(c.id, c.openerExit);
        if (!c.opened.isEmpty()) {
            EXPECT_EQ(opened, QStringList{c.opened});
            EXPECT_TRUE(m_asked.empty());
        } else {
            ASSERT_EQ(m_asked.size(), 1u);
            EXPECT_EQ(m_asked[0].text, "Failed to launch help.");
            EXPECT_EQ(m_asked[0].caption, "Error");
        }
    }
}

TEST_F(FirstStart, TheWebPageIsASettingAndOnlyAWebAddressIsOpened) {
    startFrame();
    // The build's address, unless the settings name another.
    EXPECT_TRUE(QuorlinGui::webPageAddress().rfind("https://", 0) == 0)
        << QuorlinGui::webPageAddress();
    EXPECT_EQ(runHelp(QuorlinGui::IdMorvaneOnline, 0),
              QStringList{QString::fromStdString(QuorlinGui::webPageAddress())});

    Win32::WriteProfileString("General", "WebPage", "https://example.org/quorlin");
    EXPECT_EQ(runHelp(QuorlinGui::IdMorvaneOnline, 0), QStringList{"https://example.org/quorlin"});

    // A setting that would make the opener read an option or a local program is refused.
    for (const char* value : {"--version", "file:///usr/bin/xterm"}) {
        SCOPED_TRACE(value);
        Win32::WriteProfileString("General", "WebPage", value);
        EXPECT_TRUE(runHelp(QuorlinGui::IdMorvaneOnline, 0).isEmpty());
        ASSERT_EQ(m_asked.size(), 1u);
        EXPECT_EQ(m_asked[0].text, "Failed to launch help.");
    }
}

TEST_F(FirstStart, AboutShowsTheVersionTheBuildAndTheLicence) {
    startFrame();
    QStringList shown;
    QString title;
    // The box is modal: read and closed from the event loop while it runs.
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* about = qobject_cast<QuorlinGui::CAboutBox*>(window);
            if (about == nullptr || !about->isVisible())
                continue;
            shown = about->texts();
            title = about->windowTitle();
            about->accept();
        }
    });
    answer.start();
    m_frame->onCommand(QuorlinGui::IdAbout);
    EXPECT_EQ(title, "About Quorlin");
    ASSERT_EQ(shown.size(), 4);
    EXPECT_EQ(shown[0], "Quorlin");
    EXPECT_EQ(shown[1], "Version 1.3.1");
    EXPECT_TRUE(shown[2].startsWith("Build: ")) << shown[2].toStdString();
    EXPECT_GT(shown[2].size(), 8);
    EXPECT_TRUE(shown[3].contains("license")) << shown[3].toStdString();

    m_frame->chooseLanguage("German");
    QuorlinGui::CAboutBox german;
    EXPECT_EQ(german.windowTitle(), "Über Quorlin");
    EXPECT_TRUE(german.texts()[3].contains("Lizenz"));
}

TEST_F(FirstStart, ClosingToTheTraySaysSoOnceAndWithoutATrayMinimises) {
    startFrame();
    m_frame->show();
    m_frame->setTrayAvailable(true);
    for (int close = 0; close < 3; ++close) {
        m_frame->show();
        EXPECT_FALSE(m_frame->close()) << "it stays";
        EXPECT_FALSE(m_frame->isVisible());
    }
    EXPECT_EQ(m_frame->trayNotices(), 1);

    m_frame->setTrayAvailable(false);
    m_frame->show();
    EXPECT_FALSE(m_frame->close());
    EXPECT_TRUE(m_frame->isVisible());
    EXPECT_TRUE(m_frame->isMinimized());
    EXPECT_EQ(m_frame->trayNotices(), 1) << "no tray, nothing to tell about it";
}

// A press on the window's own area (the disk panel, the gaps) moves it; one on a list does not.
TEST_F(FirstStart, DraggingTheWindowByItsOwnAreaMovesIt) {
    startFrame();
    m_frame->show();
    int moves = 0;
    m_frame->setSystemMove([&] {
        ++moves;
        return true;
    });
    struct Case {
        const char* where;
        QWidget* widget;
        Qt::MouseButton button;
        int moves;
    };
    const Case cases[] = {
        {"disk panel", m_frame->infoPanel(), Qt::LeftButton, 1},
        {"gap between the panes", m_frame->centralWidget(), Qt::LeftButton, 1},
        {"disk panel, right button", m_frame->infoPanel(), Qt::RightButton, 0},
        {"mounted list", m_frame->mountedList()->viewport(), Qt::LeftButton, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        moves = 0;
        QTest::mousePress(c.widget, c.button, Qt::NoModifier, QPoint(3, 3));
        QTest::mouseRelease(c.widget, c.button, Qt::NoModifier, QPoint(3, 3));
        EXPECT_EQ(moves, c.moves);
    }
}

} // namespace
