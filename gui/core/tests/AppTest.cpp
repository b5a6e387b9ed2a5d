// The application's start: one instance per user, the driver check, the switches.
#include "GuiFixture.h"

#include "app/CGuiAppApp.h"
#include "frame/CMainFrame.h"

#include <QElapsedTimer>

using namespace GuiTests;
using QuorlinGui::CGuiAppApp;

class Application : public GuiSystemFixture {};

TEST_F(Application, ASecondStartShowsTheFirstsWindowAndEnds) {
    // This process is the first instance, started at log-on: hidden in the tray.
    CGuiAppApp first({"-minimize"});
    ASSERT_TRUE(first.InitInstance());
    ASSERT_NE(first.mainFrame(), nullptr);
    EXPECT_FALSE(first.mainFrame()->isVisible());

    // The second is the real program, whatever its switches.
    QProcess second;
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(environment);
    QElapsedTimer timer;
    timer.start();
    second.start(QUORLIN_GUI_PATH, {"/minimize"});
    ASSERT_TRUE(second.waitForStarted());
    while (second.state() != QProcess::NotRunning && timer.elapsed() < 30000)
        QTest::qWait(20);
    ASSERT_EQ(second.state(), QProcess::NotRunning);
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(first.mainFrame()->isVisible(), 5000);
    EXPECT_TRUE(m_asked.empty()); // no driver question, no splash, nothing
    first.ExitInstance(0);
}

TEST_F(Application, AContainerOpenedFromAFileManagerIsMountedByTheRunningCopy) {
    CGuiAppApp first({"-minimize"});
    ASSERT_TRUE(first.InitInstance());
    ASSERT_FALSE(first.mainFrame()->isVisible());

    // A double-click starts the program with the file, here by a name relative to the folder
    // the file manager runs in: the running copy mounts it and shows itself.
    QProcess second;
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(environment);
    second.setWorkingDirectory(QString::fromStdString(s_system->host().root()));
    second.start(QUORLIN_GUI_PATH, {"second.qvc"});
    ASSERT_TRUE(second.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 30000);
    EXPECT_EQ(second.exitCode(), 0);

    QTRY_COMPARE_WITH_TIMEOUT(first.mainFrame()->mountedRows().size(), size_t(1), 30000);
    EXPECT_EQ(m_passwordsAsked, 1);
    EXPECT_EQ(first.mainFrame()->mountedRows()[0].containerPath, container("second.qvc"));
    EXPECT_TRUE(first.mainFrame()->isVisible());
    EXPECT_TRUE(m_asked.empty()) << m_asked[0].text;
    first.ExitInstance(0);
}
