// The application's start: one instance per user, the driver check, the switches.
#include "GuiFixture.h"

#include "app/CGuiAppApp.h"
#include "app/OpenRequests.h"
#include "frame/CMainFrame.h"
#include "win32/Handles.h"
#include "win32/Sync.h"
#include "win32/WindowMessages.h"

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

TEST_F(Application, ASecondStartWaitsForAFirstCopyStillStartingToHandItsContainerOver) {
    // A first copy that owns the mutex but has no window yet (splash, driver check).
    HANDLE mutex = CreateMutexA(nullptr, TRUE, CGuiAppApp::mutexName().c_str());
    ASSERT_NE(mutex, nullptr);
    QProcess second;
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(environment);
    second.start(QUORLIN_GUI_PATH, {QString::fromStdString(container("first.qvc"))});
    ASSERT_TRUE(second.waitForStarted());

    // Its window appears only after the second copy has left its request.
    const QuorlinCore::COpenRequests requests;
    const auto posted = [&] {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(requests.folder(), error))
            if (entry.path().extension() == ".open")
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(posted(), 30000);
    EXPECT_EQ(second.state(), QProcess::Running);
    Win32::WindowRegistration window(QuorlinGui::MainWindowTitle);
    ASSERT_TRUE(window.valid());
    MSG message{};
    ASSERT_TRUE(window.getMessage(message, 15000));
    EXPECT_EQ(message.message, 2026u);
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 15000);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(requests.take(), std::vector<std::string>{container("first.qvc")});
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}
