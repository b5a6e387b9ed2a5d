#include "app/CGuiAppApp.h"

#include "ContainerLists.h"
#include "DriveControlAccess.h"
#include "PelkUtilities/IPelkFactory.h"
#include "PelkUtilities/MessageBox.h"
#include "PelkUtilities/Translate.h"
#include "app/DataFolder.h"
#include "app/LanguageAccess.h"
#include "app/OpenRequests.h"
#include "app/Resources.h"
#include "frame/CMainFrame.h"
#include "frame/CommandIds.h"
#include "win32/Handles.h"
#include "win32/Process.h"
#include "win32/Profile.h"
#include "win32/Sync.h"
#include "win32/WindowMessages.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include <filesystem>

using PelkUtilities::translate;

namespace QuorlinGui {

namespace {

// Sleeps while the windows already shown (the splash) keep painting.
void pause(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

} // namespace

CGuiAppApp::CGuiAppApp(std::vector<std::string> arguments) : m_arguments(std::move(arguments)) {}

CGuiAppApp::~CGuiAppApp() {
    PelkContainers::setContainerLists(nullptr);
    m_frame.reset();
    if (m_mutex != nullptr)
        CloseHandle(m_mutex);
}

std::string CGuiAppApp::mutexName() {
    const char* instance = PelkContainers::driveControl()->getInstanceName();
    return std::string("mutex_") + (instance != nullptr ? instance : "");
}

bool CGuiAppApp::InitInstance() {
    initResources();
    PelkUtilities::IPelkFactory* factory = getPelkFactory();
    setLanguage(factory->createLanguage());

    Win32::SetRegistryKey(QuorlinCore::CompanyKey);
    const std::string program = programPath();
    Win32::SetProfileName(program.empty() ? "Quorlin"
                                          : std::filesystem::path(program).stem().string());

    m_info.parse(m_arguments);
    if (m_info.sleep) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        QThread::msleep(2000);
        QApplication::restoreOverrideCursor();
    }

    const std::string name = mutexName();
    if (HANDLE existing = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name.c_str())) {
        // Another copy runs: it shows its window (and mounts the containers named here), this
        // one ends quietly.
        CloseHandle(existing);
        const QuorlinCore::COpenRequests requests;
        const std::string request =
            m_info.containers.empty() ? std::string() : requests.post(m_info.containers);
        HWND window = FindWindowA(nullptr, MainWindowTitle);
        // A file manager opening several files at once starts several copies: the first may
        // still be starting (splash, driver check) when the others want to hand over theirs.
        for (int wait = 0; window == nullptr && !request.empty() && wait < HandOverWaitSteps;
             ++wait) {
            QThread::msleep(HandOverWaitMilliseconds);
            window = FindWindowA(nullptr, MainWindowTitle);
        }
        const bool handed = window != nullptr && !request.empty() &&
                            PostMessageA(window, MessageOpenContainers, 0, 0);
        if (!handed && !request.empty())
            requests.withdraw(request);
        if (window != nullptr && !handed)
            PostMessageA(window, MessageShowWindow, 0, 0);
        return false;
    }
    // Requests left by starts that met no window are stale: nobody asked this copy for them.
    // Dropped before the mutex exists, so no request meant for this copy can be among them.
    QuorlinCore::COpenRequests().take();
    m_mutex = CreateMutexA(nullptr, TRUE, name.c_str());

    if (!m_info.minimize) {
        PelkUtilities::ISplash* splash = factory->createSplash();
        if (splash->loadFromResource(nullptr, 164, "JPEG")) {
            splash->show(true);
            splash->setTimeout(2);
        } else {
            splash->close();
        }
        pause(1500);
    }

    PelkDrive::IPelkDriveControl* control = PelkContainers::driveControl();
    if (m_info.minimize) {
        // Started at log-on: the system may still be coming up.
        for (int attempt = 0; attempt < DriverWaitAttempts && !control->driverIsRunning();
             ++attempt)
            QThread::msleep(DriverWaitMilliseconds);
    }
    if (!control->driverIsRunning()) {
        PelkUtilities::messageBox(nullptr, translate("Disk driver is not running"),
                                  translate("Error"),
                                  PelkUtilities::MbOk | PelkUtilities::MbIconError);
        return false;
    }

    m_options.programPath = program;
    m_lists = std::make_unique<QuorlinCore::CSettingsContainerLists>(m_options);
    PelkContainers::setContainerLists(m_lists.get());
    m_frame = std::make_unique<CMainFrame>(m_options, control);
    QObject::connect(m_frame.get(), &CMainFrame::quitRequested, qApp,
                     [](int code) { QCoreApplication::exit(code); });
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = m_frame->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        m_frame->move(frame.topLeft());
    }
    if (!m_info.minimize)
        m_frame->show();
    m_frame->start();
    m_frame->openContainers(m_info.containers);
    if (m_info.minimize)
        m_frame->mountStartupListLater(); // started at log-on
    return true;
}

int CGuiAppApp::ExitInstance(int exitCode) {
    if (m_mutex != nullptr)
        ReleaseMutex(m_mutex);
    if (m_frame)
        m_options.save();
    m_frame.reset();
    return exitCode;
}

} // namespace QuorlinGui
